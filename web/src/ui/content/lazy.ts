// One loader for every heavy engine (highlighter, grammars, diagrams, math, the sanitiser):
// the first call starts the load, later calls share it, and a failed load is forgotten so
// the next call tries again instead of failing forever.

export function loadOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () => {
    if (!pending) {
      const started = Promise.resolve().then(load);
      pending = started;
      started.catch(() => {
        if (pending === started) pending = null;
      });
    }
    return pending;
  };
}
