// Where the login's tokens are kept inside the desktop program: the desktop's secret store,
// reached through the shell, instead of clear text in local storage. Where no secret store
// answers, local storage is used as before, so staying signed in never breaks; a login found
// in local storage moves into the secret store on the first start that has one. The web engine's
// local-storage database keeps removed values readable in its file, so a moved login is first
// traded for a new one: what stays behind on disk no longer works.
import { createLoginStorage, type LoginStorageAdapter } from "../api/storage.js";
import { invoke, isInShell } from "./bridge.js";

/** The shell's commands for the one stored login (the secret store's item). */
export const SECRET_COMMANDS = {
  read: "login_secret_read",
  write: "login_secret_write",
  remove: "login_secret_remove",
} as const;

export interface ShellLoginStorageOptions {
  /** The local-storage adapter used where no secret store answers. */
  local?: LoginStorageAdapter;
  /**
   * Trades the stored text of a login for that of a new one (the old tokens then stop
   * working), or gives null when it cannot. Without it no login is moved out of local storage.
   */
  renew?: (text: string) => Promise<string | null>;
}

export function createShellLoginStorage({ local = createLoginStorage(), renew }: ShellLoginStorageOptions = {}): LoginStorageAdapter {
  // Decided by the first read: whether the secret store answered.
  let secure: boolean | null = null;
  // Writes and removals reach the shell one after another, in the order they were made.
  let queue: Promise<void> = Promise.resolve();
  const later = (work: () => Promise<void>) => {
    queue = queue.then(work, work);
  };
  const quietly = (work: () => void) => {
    try {
      work();
    } catch {
      // Local storage may be unavailable; the login then lasts as long as the page.
    }
  };

  const read = async (): Promise<string | null> => {
    let stored: unknown;
    try {
      stored = await invoke(SECRET_COMMANDS.read);
      secure = true;
    } catch {
      secure = false;
      return local.read();
    }
    if (typeof stored === "string" && stored !== "") {
      quietly(() => local.remove());
      return stored;
    }
    // Nothing in the secret store yet: an older start may have left the login in clear text.
    let legacy: string | null = null;
    try {
      legacy = await local.read();
    } catch {
      legacy = null;
    }
    if (!legacy) return legacy;
    // Only a login whose old tokens are dead leaves local storage. When no new one comes (no
    // network, a refused refresh) the old one stays where it is and keeps working for this
    // start; the next start tries the move again.
    const renewed = renew ? await renew(legacy).catch(() => null) : null;
    if (!renewed) {
      secure = false;
      return legacy;
    }
    try {
      await invoke(SECRET_COMMANDS.write, { text: renewed });
    } catch {
      // The old tokens are dead already: the new login must not be lost.
      secure = false;
      quietly(() => local.write(renewed));
      return renewed;
    }
    quietly(() => local.remove());
    return renewed;
  };

  return {
    read: () => (isInShell() ? read() : local.read()),
    write(text) {
      if (!isInShell() || secure === false) return local.write(text);
      later(async () => {
        try {
          await invoke(SECRET_COMMANDS.write, { text });
        } catch {
          secure = false;
          quietly(() => local.write(text));
        }
      });
    },
    remove() {
      quietly(() => local.remove());
      if (!isInShell() || secure === false) return;
      later(async () => {
        try {
          await invoke(SECRET_COMMANDS.remove);
        } catch {
          // Nothing stored that could be removed.
        }
      });
    },
  };
}

