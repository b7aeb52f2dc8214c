// The sample data behind the model keys, the workspace rules and the signed-in devices: kept in
// memory for this page's life only, per workspace (the devices are one list for all), and
// answered like a service would, a little later and as a copy the caller cannot change.
//
// A model key is never kept: adding one keeps its provider and its last four characters.

export const SAMPLE_LATENCY_MS = 250;

export type ModelKeyProvider = "anthropic" | "openai" | "bedrock";

export const MODEL_KEY_PROVIDERS: ReadonlyArray<{ id: ModelKeyProvider; name: string; placeholder: string }> = [
  { id: "anthropic", name: "Anthropic", placeholder: "sk-ant-…" },
  { id: "openai", name: "OpenAI", placeholder: "sk-…" },
  { id: "bedrock", name: "Amazon Bedrock", placeholder: "access key id:secret access key" },
];

export const providerName = (id: string) => MODEL_KEY_PROVIDERS.find((provider) => provider.id === id)?.name ?? id;

/** A key needs at least this many characters, after trimming. */
export const MODEL_KEY_MIN = 12;

export interface ModelKey {
  id: string;
  provider: ModelKeyProvider;
  last4: string;
  addedAt: string;
}

export interface SecurityRules {
  ssoRequired: boolean;
  screenshotRetentionDays: number;
}

export interface SamplePlan {
  sso: boolean;
}

export interface Device {
  id: string;
  name: string;
  location: string;
  lastActiveAt: string;
  current: boolean;
}

export const RETENTION_CHOICES: ReadonlyArray<{ days: number; label: string }> = [
  { days: 7, label: "7 days" },
  { days: 30, label: "30 days" },
  { days: 90, label: "90 days" },
  { days: 365, label: "1 year" },
];

const MINUTE = 60_000;

interface WorkspaceSample {
  rules: SecurityRules;
  keys: ModelKey[];
  plan: SamplePlan;
}

export function createSampleStore({ now = () => Date.now(), latency = SAMPLE_LATENCY_MS }: { now?: () => number; latency?: number } = {}) {
  const workspaces = new Map<string, WorkspaceSample>();
  let serial = 0;
  const nextId = () => `k${++serial}`;
  let devices: Device[] | null = null;

  const of = (workspace: string): WorkspaceSample => {
    let sample = workspaces.get(workspace);
    if (!sample) {
      sample = {
        rules: { ssoRequired: false, screenshotRetentionDays: 30 },
        keys: [{ id: nextId(), provider: "anthropic", last4: "x7Qa", addedAt: new Date(now() - 30 * 1440 * MINUTE).toISOString() }],
        plan: { sso: false },
      };
      workspaces.set(workspace, sample);
    }
    return sample;
  };
  const deviceList = (): Device[] => {
    devices ??= [
      { id: "d1", name: "This computer · Vesko desktop", location: "Bengaluru, India", lastActiveAt: new Date(now()).toISOString(), current: true },
      { id: "d2", name: "iPhone 16 · Vesko for iOS", location: "Bengaluru, India", lastActiveAt: new Date(now() - 42 * MINUTE).toISOString(), current: false },
      { id: "d3", name: "Windows PC · Vesko desktop", location: "Mumbai, India", lastActiveAt: new Date(now() - 1560 * MINUTE).toISOString(), current: false },
    ];
    return devices;
  };
  const later = <T>(work: () => T): Promise<T> =>
    new Promise((resolve, reject) =>
      setTimeout(() => {
        try {
          resolve(structuredClone(work()));
        } catch (error) {
          reject(error);
        }
      }, latency),
    );

  return {
    rules: (workspace: string) => later(() => of(workspace).rules),
    saveRules: (workspace: string, rules: SecurityRules) => later(() => (of(workspace).rules = { ...rules })),
    plan: (workspace: string) => later(() => of(workspace).plan),
    keys: (workspace: string) => later(() => of(workspace).keys),
    /** Keeps the provider and the key's last four characters; an earlier key of the provider goes. */
    addKey: (workspace: string, provider: ModelKeyProvider, key: string) => {
      const entry: ModelKey = { id: nextId(), provider, last4: key.trim().slice(-4), addedAt: new Date(now()).toISOString() };
      return later(() => {
        const sample = of(workspace);
        sample.keys = [...sample.keys.filter((item) => item.provider !== provider), entry];
        return sample.keys;
      });
    },
    removeKey: (workspace: string, id: string) =>
      later(() => {
        const sample = of(workspace);
        sample.keys = sample.keys.filter((item) => item.id !== id);
        return sample.keys;
      }),
    devices: () => later(() => deviceList()),
    /** The current device is never signed out. */
    signOut: (id: string) =>
      later(() => {
        devices = deviceList().filter((device) => device.current || device.id !== id);
        return devices;
      }),
  };
}

export type SampleStore = ReturnType<typeof createSampleStore>;

/** The page's one sample store, made on first use. */
let shared: SampleStore | null = null;
export const sampleStore = (): SampleStore => (shared ??= createSampleStore());
