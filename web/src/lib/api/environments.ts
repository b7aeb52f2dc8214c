// Where the page's requests go. The environment is fixed when the page is built (three Vite
// settings); nothing is read at run time.

export type EnvironmentName = "local" | "development" | "production";

export interface EndpointRow {
  apiUrl: string;
  wsUrl?: string;
}

export const ENVIRONMENT_NAMES: readonly EnvironmentName[] = ["local", "development", "production"];

export const ENDPOINTS: Readonly<Record<EnvironmentName, EndpointRow>> = {
  local: { apiUrl: "http://localhost:8080" },
  development: { apiUrl: "https://api.dev.vesko.app" },
  production: { apiUrl: "https://api.vesko.app" },
};

/** Names of the build-time settings; the resolver's messages quote them. */
export const ENV_SETTING = "VITE_VESKO_ENV";
export const API_URL_SETTING = "VITE_VESKO_API_URL";
export const WS_URL_SETTING = "VITE_VESKO_WS_URL";

export interface EnvironmentSettings {
  environment?: string | undefined;
  apiUrl?: string | undefined;
  wsUrl?: string | undefined;
}

export interface ResolvedEnvironment {
  environment: EnvironmentName;
  /** Never ends in "/". */
  apiUrl: string;
  wsUrl: string;
}

function isEnvironmentName(name: string): name is EnvironmentName {
  return (ENVIRONMENT_NAMES as readonly string[]).includes(name);
}

export function resolveEnvironment(
  settings: EnvironmentSettings,
  table: Readonly<Record<EnvironmentName, EndpointRow>> = ENDPOINTS,
): ResolvedEnvironment {
  const name = (settings.environment ?? "").trim() || "local";
  if (!isEnvironmentName(name)) {
    throw new Error(`${ENV_SETTING} is "${name}"; use one of ${ENVIRONMENT_NAMES.join(", ")}.`);
  }
  const row = table[name];
  const apiUrl = ((settings.apiUrl ?? "").trim() || row.apiUrl).replace(/\/+$/, "");
  if (apiUrl === "") {
    throw new Error(
      `The ${name} API URL is not set yet: add it to ENDPOINTS in src/lib/api/environments, or set ${API_URL_SETTING}.`,
    );
  }
  const wsUrl =
    (settings.wsUrl ?? "").trim() ||
    row.wsUrl ||
    `${apiUrl.replace(/^http/, "ws")}/api/v1/chat/ws`;
  return { environment: name, apiUrl, wsUrl };
}

/**
 * The build's own settings. Vite replaces `import.meta.env` at build time; under plain Node
 * (the end-to-end tests load these modules through tsx) it does not exist, which means "local".
 */
export function buildSettings(): EnvironmentSettings {
  // Written as `import.meta.env` so that Vite's replacement finds it.
  const env: Record<string, unknown> | undefined = import.meta.env;
  const text = (name: string) => {
    const value = env?.[name];
    return typeof value === "string" ? value : undefined;
  };
  return {
    environment: text(ENV_SETTING),
    apiUrl: text(API_URL_SETTING),
    wsUrl: text(WS_URL_SETTING),
  };
}
