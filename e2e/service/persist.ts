// Keeps the stand-in's whole state in one JSON file: read at start, written again after every
// change. A write goes to a temporary file beside it, is flushed to the disk and then renamed
// over the old file, so the file on disk is always one whole state: a process killed in the
// middle of a write leaves the last good state (and at worst a stray temporary file).
import { closeSync, existsSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, writeSync } from "node:fs";
import { dirname } from "node:path";
import type { Store } from "./store.ts";

const FORMAT = 1;

export interface DataFile {
  /** Writes what is still waiting, at once. */
  flush(): void;
  /** Writes what is waiting and stops following the store. */
  close(): void;
}

/** The state kept in a data file, or null when there is none yet. Refuses a file it cannot read. */
export function readDataFile(path: string): Record<string, unknown> | null {
  if (!existsSync(path)) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(readFileSync(path, "utf8"));
  } catch (error) {
    throw new Error(`${path} is not a state file of the stand-in (${(error as Error).message}); move it away to start afresh`);
  }
  const file = parsed as { format?: unknown; state?: unknown };
  if (!file || typeof file !== "object" || file.format !== FORMAT || !file.state || typeof file.state !== "object") {
    throw new Error(`${path} is not a state file of the stand-in; move it away to start afresh`);
  }
  return file.state as Record<string, unknown>;
}

export function writeDataFile(path: string, state: Record<string, unknown>): void {
  mkdirSync(dirname(path), { recursive: true });
  const temporary = `${path}.${process.pid}.tmp`;
  const fd = openSync(temporary, "w", 0o600);
  try {
    writeSync(fd, JSON.stringify({ format: FORMAT, state }));
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temporary, path);
  // The rename itself lasts only once the folder is on the disk too.
  const folder = openSync(dirname(path), "r");
  try {
    fsyncSync(folder);
  } finally {
    closeSync(folder);
  }
}

/**
 * Loads the file into the store, or when there is none yet fills the store with `fresh` and
 * writes the first file; then writes the store back after every change (changes made in one turn
 * of the event loop are written together).
 */
export function keepInFile(store: Store, path: string, fresh: () => void = () => {}): DataFile {
  const state = readDataFile(path);
  if (state) store.restore(state);
  else fresh();
  let waiting = false;
  const flush = () => {
    if (!waiting) return;
    waiting = false;
    writeDataFile(path, store.snapshot());
  };
  const onChange = () => {
    if (waiting) return;
    waiting = true;
    setImmediate(flush);
  };
  store.on("changed", onChange);
  if (!state) {
    waiting = true;
    flush();
  }
  return {
    flush,
    close() {
      flush();
      store.off("changed", onChange);
    },
  };
}
