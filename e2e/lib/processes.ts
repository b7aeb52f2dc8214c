// Memory of the processes a test or benchmark started, read from /proc: the tree below a process
// and the summed memory of those of its descendants whose command name matches.
import { readdirSync, readFileSync } from "node:fs";

/** The process ids below `root`, children before grandchildren. */
export function descendants(root: number): number[] {
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone already.
    }
  }
  const found: number[] = [];
  const walk = (pid: number) => {
    for (const [child, parent] of parents) if (parent === pid) (found.push(child), walk(child));
  };
  walk(root);
  return found;
}

/**
 * KiB of `measure` summed over the descendants of `root` whose command name matches `command`:
 * "pss" from smaps_rollup (shared pages split between their users), "rss" from status.
 */
export function descendantsMemory(root: number, command: RegExp, measure: "pss" | "rss"): number {
  let total = 0;
  for (const pid of descendants(root)) {
    try {
      if (!command.test(readFileSync(`/proc/${pid}/comm`, "utf8"))) continue;
      const text = measure === "pss" ? readFileSync(`/proc/${pid}/smaps_rollup`, "utf8") : readFileSync(`/proc/${pid}/status`, "utf8");
      total += Number((measure === "pss" ? /^Pss:\s+(\d+)/m : /^VmRSS:\s+(\d+)/m).exec(text)?.[1] ?? 0);
    } catch {
      // Gone already.
    }
  }
  return total;
}
