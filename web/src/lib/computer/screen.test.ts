import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createErrorClock, createFrameKeeper, parseScreenMessage, TAB_CLOSED_MESSAGE } from "./screen.js";

describe("parseScreenMessage", () => {
  const tab = { id: "t", owner: "bot", controller: null, label: "L", short: "S", url: "https://x", title: "X", last_active: "" };
  it.each([
    ["a tab", JSON.stringify({ type: "tab", tab }), { kind: "tab", tab }],
    ["an error", JSON.stringify({ type: "error", error: "The page crashed." }), { kind: "error", error: "The page crashed." }],
    ["closed", JSON.stringify({ type: "closed" }), { kind: "error", error: TAB_CLOSED_MESSAGE }],
    ["not JSON", "{oops", null],
    ["JSON that is not an object", "42", null],
    ["null", "null", null],
    ["an unknown type", JSON.stringify({ type: "later" }), null],
    ["an error without text", JSON.stringify({ type: "error" }), null],
    ["a tab without details", JSON.stringify({ type: "tab" }), null],
  ])("%s", (_, data, expected) => {
    expect(parseScreenMessage(data)).toEqual(expected);
  });

  it("takes binary messages as frames", () => {
    const bytes = new Uint8Array([0xff, 0xd8]).buffer;
    expect(parseScreenMessage(bytes)).toEqual({ kind: "frame", bytes });
    expect(parseScreenMessage(new Blob())).toBeNull();
  });
});

describe("createFrameKeeper", () => {
  it("keeps at most one live frame address over 500 frames, and none after clear", async () => {
    const live = new Set<string>();
    let count = 0;
    let type = "";
    const keeper = createFrameKeeper({
      createObjectURL: (blob) => {
        type = blob.type;
        const url = `blob:${++count}`;
        live.add(url);
        return url;
      },
      revokeObjectURL: (url) => live.delete(url),
    });
    for (let i = 0; i < 500; i++) {
      const url = keeper.show(new Uint8Array([i & 255]).buffer);
      expect(live).toEqual(new Set([url]));
    }
    expect(type).toBe("image/jpeg");
    expect(keeper.current()).toBe("blob:500");
    keeper.clear();
    expect(live.size).toBe(0);
    expect(keeper.current()).toBeNull();
  });
});

describe("createErrorClock", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("keeps a second error, 3 s after the first, for a full 4,000 ms", () => {
    const shown: Array<string | null> = [];
    const clock = createErrorClock((error) => shown.push(error));
    clock.show("first");
    vi.advanceTimersByTime(3000);
    clock.show("second");
    vi.advanceTimersByTime(3999);
    expect(shown).toEqual(["first", "second"]);
    vi.advanceTimersByTime(1);
    expect(shown).toEqual(["first", "second", null]);
  });

  it("changes nothing after dispose", () => {
    const shown: Array<string | null> = [];
    const clock = createErrorClock((error) => shown.push(error));
    clock.show("gone");
    clock.dispose();
    vi.advanceTimersByTime(10_000);
    expect(shown).toEqual(["gone"]);
  });
});
