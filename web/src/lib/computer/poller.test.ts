import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../api/testing.js";
import { createPoller } from "./poller.js";

const flush = () => vi.advanceTimersByTimeAsync(0);

describe("createPoller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const loads: Array<{ answer: ReturnType<typeof deferred<string>>; signal: AbortSignal }> = [];
    const results: string[] = [];
    const errors: unknown[] = [];
    const poller = createPoller<string>({
      intervalMs: 1000,
      load: (signal) => {
        const answer = deferred<string>();
        loads.push({ answer, signal });
        return answer.promise;
      },
      onResult: (value) => results.push(value),
      onError: (error) => errors.push(error),
    });
    return { poller, loads, results, errors };
  }

  it("waits for a slow answer before the next load, so requests never pile up", async () => {
    const { poller, loads, results } = setup();
    poller.start();
    await flush();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(loads).toHaveLength(1);
    loads[0]!.answer.resolve("first");
    await flush();
    expect(results).toEqual(["first"]);
    await vi.advanceTimersByTimeAsync(999);
    expect(loads).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(loads).toHaveLength(2);
  });

  it("drops an older answer that comes after a newer one", async () => {
    const { poller, loads, results } = setup();
    poller.start();
    await flush();
    poller.refresh();
    await flush();
    expect(loads).toHaveLength(2);
    expect(loads[0]!.signal.aborted).toBe(true);
    loads[1]!.answer.resolve("new");
    await flush();
    loads[0]!.answer.resolve("old");
    await flush();
    expect(results).toEqual(["new"]);
    // Only the newer load set up the next poll.
    await vi.advanceTimersByTimeAsync(1000);
    expect(loads).toHaveLength(3);
  });

  it("reports failures and keeps polling", async () => {
    const { poller, loads, results, errors } = setup();
    poller.start();
    await flush();
    loads[0]!.answer.reject(new Error("down"));
    await flush();
    expect(errors).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1000);
    loads[1]!.answer.resolve("back");
    await flush();
    expect(results).toEqual(["back"]);
  });

  it("after stop, drops the answer under way and loads no more", async () => {
    const { poller, loads, results } = setup();
    poller.start();
    await flush();
    poller.stop();
    expect(loads[0]!.signal.aborted).toBe(true);
    loads[0]!.answer.resolve("late");
    await vi.advanceTimersByTimeAsync(5000);
    expect(results).toEqual([]);
    expect(loads).toHaveLength(1);
    poller.refresh();
    await flush();
    expect(loads).toHaveLength(1);
  });

  it("an answer that stops the poller ends it: no further load is scheduled", async () => {
    const loads: number[] = [];
    const poller = createPoller<string>({
      intervalMs: 1000,
      load: async () => {
        loads.push(loads.length);
        throw new Error("nothing to poll");
      },
      onResult: () => {},
      onError: () => poller.stop(),
    });
    poller.start();
    await flush();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(loads).toHaveLength(1);
  });

  it("refresh settles once its load's answer, or a newer one's, has been handled, or on stop", async () => {
    const { poller, loads, results } = setup();
    poller.start();
    await flush();
    let handled = false;
    void poller.refresh().then(() => (handled = true));
    await flush();
    loads[0]!.answer.resolve("abandoned");
    await flush();
    expect(handled).toBe(false);
    loads[1]!.answer.resolve("fresh");
    await flush();
    expect([handled, results]).toEqual([true, ["fresh"]]);

    let stopped = false;
    void poller.refresh().then(() => (stopped = true));
    await flush();
    expect(stopped).toBe(false);
    poller.stop();
    await flush();
    expect(stopped).toBe(true);
    await expect(poller.refresh()).resolves.toBeUndefined();
  });

  it("a second start while running loads nothing extra", async () => {
    const { poller, loads } = setup();
    poller.start();
    poller.start();
    await flush();
    expect(loads).toHaveLength(1);
  });
});
