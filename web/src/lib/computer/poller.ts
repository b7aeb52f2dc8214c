// Repeats a load at an interval for the computer screens' live status, such that an answer
// never replaces a newer one and a slow service never collects a queue of requests.

export interface PollerOptions<T> {
  load: (signal: AbortSignal) => Promise<T>;
  onResult: (value: T) => void;
  onError?: (error: unknown) => void;
  /** The pause between the end of one load and the start of the next. */
  intervalMs: number;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

export interface Poller {
  /** Loads now and then keeps polling; a poller already running is left as it is. */
  start(): void;
  /**
   * Loads now, abandoning a load under way; its answer, should it still come, is dropped. The
   * promise settles once that load (or a newer one) has been handled, or the poller stopped, so
   * an action can stay busy until what it changed is on screen.
   */
  refresh(): Promise<void>;
  /** Stops polling; the answer of a load under way is dropped. */
  stop(): void;
}

export function createPoller<T>(options: PollerOptions<T>): Poller {
  const setTimer = options.setTimer ?? ((run, ms) => setTimeout(run, ms));
  const clearTimer = options.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  let running = false;
  let timer: unknown = null;
  let current: AbortController | null = null;
  // Every load gets a number; only the latest one's answer is used.
  let latest = 0;
  // Those waiting for the next handled answer (refresh's promises).
  let waiting: Array<() => void> = [];
  const release = () => {
    const done = waiting;
    waiting = [];
    for (const resolve of done) resolve();
  };

  const cancel = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
    current?.abort();
    current = null;
  };

  const run = () => {
    cancel();
    const id = ++latest;
    const controller = new AbortController();
    current = controller;
    const settle = (apply: () => void) => {
      if (id !== latest || !running) return;
      current = null;
      try {
        apply();
      } finally {
        release();
      }
      // The next load waits for this one to end: a slow service sets the pace. An answer that
      // stopped the poller (a service that offers nothing to poll) ends it here.
      if (running && id === latest) timer = setTimer(run, options.intervalMs);
    };
    Promise.resolve()
      .then(() => options.load(controller.signal))
      .then(
      (value) => settle(() => options.onResult(value)),
      (error: unknown) => settle(() => options.onError?.(error)),
    );
  };

  return {
    start() {
      if (running) return;
      running = true;
      run();
    },
    refresh() {
      if (!running) return Promise.resolve();
      const handled = new Promise<void>((resolve) => waiting.push(resolve));
      run();
      return handled;
    },
    stop() {
      running = false;
      latest++;
      cancel();
      release();
    },
  };
}
