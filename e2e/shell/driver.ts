// Small helpers for the session scripts that drive the real program under a virtual display.
import { execFileSync } from "node:child_process";

export const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Polls `probe` every 200 ms until it gives a value, or fails after `timeoutMs`. */
export async function until<T>(what: string, probe: () => T | undefined, timeoutMs = 30_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

/** Runs a desktop tool (xdotool, xwininfo, import…); its output, or none when it failed. */
export function run(command: string, args: string[]): string | undefined {
  try {
    return execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return undefined;
  }
}
