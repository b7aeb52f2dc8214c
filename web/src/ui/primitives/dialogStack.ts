// Open dialogs, so that Escape and the backdrop reach only the topmost one. A dialog's rank is
// taken when it first renders: a dialog opened later, or nested inside another, ranks higher,
// whatever order their effects run in.

let nextRank = 0;
const open = new Set<number>();

export function takeDialogRank(): number {
  nextRank += 1;
  return nextRank;
}

export function pushDialog(rank: number): () => void {
  open.add(rank);
  return () => {
    open.delete(rank);
  };
}

export function isTopDialog(rank: number): boolean {
  let top = -1;
  for (const value of open) top = Math.max(top, value);
  return top === rank;
}
