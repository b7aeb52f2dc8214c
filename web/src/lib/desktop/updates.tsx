// Keeping the program current: application updates through the shell's updater facility,
// newer web bundles through the shell's own updater, and the banner that offers them.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, invokeQuietly, isInShell, shellChannel } from "./bridge.js";
import "./desktop.css";

/** The version of this page build. */
export const PAGE_VERSION = "0.12.0";
export const UPDATE_CHECK_INTERVAL = 21_600_000;

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

export interface AppUpdate {
  version: string;
  install(onProgress: (progress: UpdateProgress | "finished") => void): Promise<void>;
}

export type UpdateStatus =
  | { state: "none" }
  | { state: "available"; version: string }
  | { state: "pages"; version: string }
  | { state: "downloading"; version: string; downloaded: number; total: number | null }
  | { state: "installing"; version: string }
  | { state: "ready"; version: string }
  | { state: "failed"; version: string };

export async function confirmWebBundle(): Promise<void> {
  if (isInShell()) await invokeQuietly("ota_confirm");
}

function progressMessage(message: unknown): { event: string; data: Record<string, unknown> } | null {
  if (!message || typeof message !== "object") return null;
  const { event, data } = message as { event?: unknown; data?: unknown };
  if (typeof event !== "string") return null;
  return { event, data: data && typeof data === "object" ? (data as Record<string, unknown>) : {} };
}

export async function checkAppUpdate(): Promise<AppUpdate | null> {
  if (!isInShell()) return null;
  try {
    const answer = await invoke("plugin:updater|check");
    if (!answer || typeof answer !== "object") return null;
    const found = answer as Record<string, unknown>;
    if (typeof found.version !== "string" || found.available === false) return null;
    const version = found.version;
    return {
      version,
      async install(onProgress) {
        let downloaded = 0;
        let total: number | null = null;
        const channel = shellChannel((raw) => {
          const message = progressMessage(raw);
          if (!message) return;
          if (message.event === "Started") {
            const length = Number(message.data.contentLength);
            total = Number.isFinite(length) && length > 0 ? length : null;
            downloaded = 0;
            onProgress({ downloaded, total });
          } else if (message.event === "Progress") {
            const chunk = Number(message.data.chunkLength);
            if (Number.isFinite(chunk)) downloaded += chunk;
            onProgress({ downloaded, total });
          } else if (message.event === "Finished") {
            onProgress("finished");
          }
        });
        const { version: _version, ...rest } = found;
        await invoke("plugin:updater|download_and_install", { ...rest, onEvent: channel ?? null });
      },
    };
  } catch {
    return null;
  }
}

export async function fetchWebBundle(): Promise<string | null> {
  if (!isInShell()) return null;
  const staged = await invokeQuietly("ota_fetch");
  return typeof staged === "string" && staged !== "" ? staged : null;
}

export async function applyWebBundle(reload: () => void = () => window.location.reload()): Promise<void> {
  if ((await invoke("ota_apply")) === true) reload();
}

export async function relaunchApp(): Promise<void> {
  await invoke("plugin:process|restart");
}

/** The version label: the page's own when a web bundle runs (or in a browser), else the program's. */
export async function readAppVersion(): Promise<string> {
  if (!isInShell()) return PAGE_VERSION;
  try {
    const status = await invoke("ota_status");
    if (status && typeof status === "object" && (status as { active?: unknown }).active) return PAGE_VERSION;
    const version = await invoke("plugin:app|version");
    return typeof version === "string" && version !== "" ? version : PAGE_VERSION;
  } catch {
    return PAGE_VERSION;
  }
}

let versionLabel: Promise<string> | null = null;

export function useAppVersion(): string {
  const [version, setVersion] = useState(PAGE_VERSION);
  useEffect(() => {
    let live = true;
    versionLabel ??= readAppVersion();
    void versionLabel.then((value) => {
      if (live) setVersion(value);
    });
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function useUpdateCheck(interval = UPDATE_CHECK_INTERVAL) {
  const [status, setStatus] = useState<UpdateStatus>({ state: "none" });
  const update = useRef<AppUpdate | null>(null);

  useEffect(() => {
    if (!isInShell()) return;
    let live = true;
    void confirmWebBundle();
    const check = async () => {
      const found = await checkAppUpdate();
      if (!live) return;
      if (found) {
        setStatus((now) => {
          if (now.state !== "none" && now.state !== "available") return now;
          update.current = found;
          return { state: "available", version: found.version };
        });
        return;
      }
      const staged = await fetchWebBundle();
      if (!live || !staged) return;
      setStatus((now) => (now.state === "none" ? { state: "pages", version: staged } : now));
    };
    void check();
    const timer = setInterval(() => void check(), interval);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [interval]);

  const install = useCallback(async () => {
    const found = update.current;
    if (!found) return;
    const version = found.version;
    setStatus({ state: "downloading", version, downloaded: 0, total: null });
    try {
      await found.install((progress) => {
        if (progress === "finished") setStatus({ state: "installing", version });
        else setStatus({ state: "downloading", version, ...progress });
      });
    } catch {
      setStatus({ state: "failed", version });
      return;
    }
    setStatus({ state: "ready", version });
    void relaunchApp().catch(() => {});
  }, []);

  const restart = useCallback(() => void relaunchApp().catch(() => {}), []);
  const reload = useCallback(() => void applyWebBundle().catch(() => {}), []);
  const dismiss = useCallback(() => setStatus({ state: "none" }), []);
  return { status, install, restart, reload, dismiss };
}

export function updateBannerTitle(status: UpdateStatus): string {
  switch (status.state) {
    case "none":
      return "";
    case "downloading":
    case "installing":
      return `Updating to Vesko ${status.version}`;
    case "ready":
      return `Vesko ${status.version} is installed`;
    case "failed":
      // Not "is ready": nothing is ready when the install failed.
      return `Vesko ${status.version} didn't install`;
    default:
      return `Vesko ${status.version} is ready`;
  }
}

export function updateBannerText(status: UpdateStatus, current: string): string {
  switch (status.state) {
    case "none":
      return "";
    case "available":
      return `You're on ${current}. Restart to update. Your chats and bots stay as they are.`;
    case "downloading":
      return "Downloading. Vesko restarts when it's done.";
    case "installing":
      return "Installing…";
    case "ready":
      return "Installed. Restart to start using it.";
    case "pages":
      return "Downloaded. It's used the next time you open Vesko, or reload now. Your chats and bots stay as they are.";
    case "failed":
      return "The update didn't install. Try again, or download it from the releases page.";
  }
}

export const megabytes = (bytes: number) => `${(bytes / 1_048_576).toFixed(1)} MB`;

export function downloadPercent(downloaded: number, total: number): number {
  return Math.min(100, Math.round((downloaded / total) * 100));
}

function UpdateIcon() {
  return (
    <svg className="vesko-update-icon" width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true">
      <path d="M8 2v8M4.5 6.5 8 10l3.5-3.5M3 13h10" />
    </svg>
  );
}

function Progress({ status }: { status: UpdateStatus }) {
  if (status.state === "installing") {
    return (
      <div className="vesko-update-bar" role="progressbar" aria-label="Installing update" aria-valuenow={100} aria-valuemin={0} aria-valuemax={100}>
        <div style={{ width: "100%" }} />
      </div>
    );
  }
  if (status.state !== "downloading") return null;
  if (status.total === null) {
    return (
      <>
        <div className="vesko-update-bar" data-indeterminate="" role="progressbar" aria-label="Downloading update">
          <div />
        </div>
        <span className="vesko-update-sizes">{megabytes(status.downloaded)}</span>
      </>
    );
  }
  const percent = downloadPercent(status.downloaded, status.total);
  return (
    <>
      <div className="vesko-update-bar" role="progressbar" aria-label="Downloading update" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
        <div style={{ width: `${percent}%` }} />
      </div>
      <span className="vesko-update-sizes">
        {percent}% · {megabytes(status.downloaded)} of {megabytes(status.total)}
      </span>
    </>
  );
}

export function UpdateBanner() {
  const { status, install, restart, reload, dismiss } = useUpdateCheck();
  const current = useAppVersion();
  if (status.state === "none") return null;
  const busy = status.state === "downloading" || status.state === "installing";
  let main;
  if (status.state === "ready") main = <button type="button" className="vesko-desk-button" data-primary="" onClick={restart}>Restart now</button>;
  else if (status.state === "pages") main = <button type="button" className="vesko-desk-button" data-primary="" onClick={reload}>Reload now</button>;
  else {
    const label = status.state === "downloading" ? "Downloading…" : status.state === "installing" ? "Installing…" : status.state === "failed" ? "Try again" : "Restart to update";
    main = (
      <button type="button" className="vesko-desk-button" data-primary="" disabled={busy} onClick={() => void install()}>
        {label}
      </button>
    );
  }
  return (
    <section className="vesko-update-banner" role="status">
      <h2>
        <UpdateIcon />
        {updateBannerTitle(status)}
      </h2>
      <p>{updateBannerText(status, current)}</p>
      <Progress status={status} />
      <div className="vesko-link-actions">
        {main}
        {!busy && (
          <button type="button" className="vesko-desk-button" onClick={dismiss}>
            Later
          </button>
        )}
      </div>
    </section>
  );
}
