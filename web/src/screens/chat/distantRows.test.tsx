import { act, cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DRAWN_DISTANCE, nextDistantRows, useDistantRows } from "./useDistantRows.js";

/** A stand-in for the engine's intersection observer: the test says which rows lie how. */
class FakeObserver {
  static last: FakeObserver | null = null;
  readonly watched = new Set<Element>();
  constructor(
    readonly callback: (entries: IntersectionObserverEntry[]) => void,
    readonly options: IntersectionObserverInit,
  ) {
    FakeObserver.last = this;
  }
  observe(target: Element) {
    this.watched.add(target);
  }
  unobserve(target: Element) {
    this.watched.delete(target);
  }
  disconnect() {
    this.watched.clear();
  }
  /** Reports `target` in range or out of it, `height` px tall, in a root `rootHeight` px tall. */
  report(target: Element, isIntersecting: boolean, height: number, rootHeight = 600) {
    const rect = { height } as DOMRectReadOnly;
    act(() => this.callback([{ target, isIntersecting, boundingClientRect: rect, rootBounds: { height: rootHeight } as DOMRectReadOnly } as IntersectionObserverEntry]));
  }
}

function List({ thread = "t1", rows }: { thread?: string; rows: readonly string[] }) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const distant = useDistantRows(thread, scrollRef, listRef);
  return (
    <div ref={scrollRef}>
      <div ref={listRef}>
        <div className="vesko-day">Today</div>
        {rows.map((id) => {
          const height = distant.get(id);
          return height === undefined ? (
            <div key={id} data-row-key={id}>
              text of {id}
            </div>
          ) : (
            <div key={id} data-row-key={id} data-distant="" style={{ height }} />
          );
        })}
      </div>
    </div>
  );
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-row-key="${id}"]`)!;
const flush = () => act(async () => void (await Promise.resolve()));

beforeEach(() => {
  globalThis.IntersectionObserver = FakeObserver as unknown as typeof IntersectionObserver;
});

afterEach(() => {
  cleanup();
  delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
  FakeObserver.last = null;
});

describe("the rows drawn empty", () => {
  const seen = (key: string, near: boolean, height = 50) => ({ key, near, height });
  it.each([
    ["a row moving away keeps the height it was seen with", [], [seen("a", false, 120.5)], [["a", 120.5]]],
    ["a row seen far again keeps its first height", [["a", 120.5]], [seen("a", false, 40)], [["a", 120.5]]],
    ["a row coming near is drawn again", [["a", 120.5], ["b", 60]], [seen("a", true)], [["b", 60]]],
    ["a row of no height is not drawn at all and keeps nothing", [], [seen("a", false, 0)], []],
    ["the last sighting of a row counts", [], [seen("a", false), seen("a", true)], []],
  ] as const)("%s", (_, before, sightings, after) => {
    const rows = new Map(before);
    expect([...nextDistantRows(rows, sightings)]).toEqual(after);
  });

  it("gives the same map when nothing changed, so nothing is drawn again", () => {
    const rows = new Map([["a", 10]]);
    expect(nextDistantRows(rows, [seen("a", false, 99), seen("b", true)])).toBe(rows);
  });
});

describe("rows far from the view", () => {
  it("watches the rows inside the scrolling area, not the day dividers", () => {
    const { container } = render(<List rows={["a", "b"]} />);
    const observer = FakeObserver.last!;
    expect(observer.options.root).toBe(container.firstChild);
    expect(observer.options.rootMargin).toBe(`${DRAWN_DISTANCE}px 0px`);
    expect([...observer.watched]).toEqual([row("a"), row("b")]);
  });

  it("draws a distant row empty at its measured height, in the same element, and draws it again as it comes near", () => {
    render(<List rows={["a", "b"]} />);
    const observer = FakeObserver.last!;
    const element = row("a");
    observer.report(element, false, 123.5);
    expect(row("a")).toBe(element);
    expect(element.hasAttribute("data-distant")).toBe(true);
    expect(element.style.height).toBe("123.5px");
    expect(element.textContent).toBe("");
    expect(row("b").textContent).toBe("text of b");
    observer.report(element, true, 123.5);
    expect(row("a")).toBe(element);
    expect(element.hasAttribute("data-distant")).toBe(false);
    expect(element.textContent).toBe("text of a");
  });

  it("draws every row while the view itself is not drawn", () => {
    render(<List rows={["a", "b"]} />);
    const observer = FakeObserver.last!;
    observer.report(row("a"), false, 0, 0);
    observer.report(row("b"), false, 80, 0);
    expect(document.querySelectorAll("[data-distant]").length).toBe(0);
  });

  it("starts a new thread with every row drawn", () => {
    const { rerender } = render(<List rows={["a", "b"]} />);
    FakeObserver.last!.report(row("a"), false, 80);
    rerender(<List thread="t2" rows={["a", "b"]} />);
    expect(document.querySelectorAll("[data-distant]").length).toBe(0);
  });

  it("watches rows added later and lets go of rows taken away", async () => {
    const { rerender } = render(<List rows={["b", "c"]} />);
    const observer = FakeObserver.last!;
    const gone = row("c");
    rerender(<List rows={["a", "b"]} />);
    await flush();
    expect(observer.watched.has(row("a"))).toBe(true);
    expect(observer.watched.has(gone)).toBe(false);
    expect(observer.watched.size).toBe(2);
  });

  it("stops watching when the chat goes", () => {
    const { unmount } = render(<List rows={["a"]} />);
    const observer = FakeObserver.last!;
    unmount();
    expect(observer.watched.size).toBe(0);
  });
});
