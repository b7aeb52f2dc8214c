// Where the login's tokens are kept inside the desktop program: the desktop's secret store,
// reached through the shell, instead of clear text in local storage. Where no secret store
// answers, local storage is used as before, so staying signed in never breaks; a login found
// in local storage moves into the secret store on the first start that has one.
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
}

export function createShellLoginStorage({ local = createLoginStorage() }: ShellLoginStorageOptions = {}): LoginStorageAdapter {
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
    if (legacy) {
      try {
        await invoke(SECRET_COMMANDS.write, { text: legacy });
        quietly(() => local.remove());
      } catch {
        secure = false;
      }
    }
    return legacy;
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

