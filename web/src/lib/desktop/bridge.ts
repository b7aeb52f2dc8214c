// The page's side of the command bridge: every call to the shell passes through here, so a
// browser (no bridge) and a failing shell both come back as plain values.

/** The object the shell injects at document start into its own pages. */
export interface ShellRuntime {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a handler for a shell event; resolves with the function that stops it. */
  listen?(event: string, handler: (message: ShellEvent) => void): Promise<() => unknown>;
  /** A channel the shell sends ordered messages to (download progress). */
  Channel?: new (onmessage: (message: unknown) => void) => object;
}

/** What the shell delivers to an event handler. */
export interface ShellEvent {
  event: string;
  payload: unknown;
  id: number;
}

export function shellRuntime(): ShellRuntime | undefined {
  const marker = (globalThis as { __VESKO_SHELL__?: unknown }).__VESKO_SHELL__;
  if (!marker || typeof (marker as ShellRuntime).invoke !== "function") return undefined;
  return marker as ShellRuntime;
}

/** Runs a shell command; rejects outside the shell and with the shell's error text. */
export function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  const shell = shellRuntime();
  if (!shell) return Promise.reject(new Error("Not running inside the desktop program."));
  try {
    return args === undefined ? shell.invoke(cmd) : shell.invoke(cmd, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Runs a shell command whose failure only means the feature does not happen. */
export async function invokeQuietly(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  try {
    return await invoke(cmd, args);
  } catch {
    return undefined;
  }
}

/** Listens to a shell event; the stop function does nothing when listening failed. */
export async function listenToShell(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const shell = shellRuntime();
  if (!shell?.listen) return () => {};
  try {
    const stop = await shell.listen(event, (message) => handler(message?.payload));
    return () => {
      try {
        void Promise.resolve(stop()).catch(() => {});
      } catch {
        // The shell is gone; nothing is listening any more.
      }
    };
  } catch {
    return () => {};
  }
}

/** A progress channel, or none when the shell offers no channels. */
export function shellChannel(onMessage: (message: unknown) => void): object | undefined {
  const shell = shellRuntime();
  if (!shell?.Channel) return undefined;
  return new shell.Channel(onMessage);
}

export { isInShell } from "../api/transport.js";
