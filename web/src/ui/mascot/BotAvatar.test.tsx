import { cleanup, render } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { BotAvatar } from "./BotAvatar";
import { botColour } from "./characters";
import { CrewAvatar } from "./CrewAvatar";
import { DARK_INK, LIGHT_INK } from "./faces";
import { BotExpressions } from "./characters";

afterEach(cleanup);

function svgOf(container: HTMLElement): SVGSVGElement {
  return container.querySelector("svg.vb") as SVGSVGElement;
}

describe("BotAvatar", () => {
  it("draws a small needs-you avatar with eyes, no mouth and an amber status dot", () => {
    const svg = svgOf(render(<BotAvatar bot="chief" state="needs-you" size={24} />).container);
    expect(svg.querySelectorAll(".vb-eyes rect")).toHaveLength(2);
    expect(svg.querySelector(".vb-mouth, ellipse")).toBeNull();
    expect(svg.querySelector("[data-status]")?.getAttribute("fill")).toBe("#FFB224");
    expect(svg.querySelector(".vb-pings")).toBeNull();
  });

  it("draws a 32 px needs-you avatar with its mouth and the urgent pings instead of the dot", () => {
    const svg = svgOf(render(<BotAvatar bot="chief" state="needs-you" size={32} />).container);
    expect(svg.querySelector("ellipse")).not.toBeNull();
    expect(svg.querySelector("[data-status]")).toBeNull();
    expect(svg.querySelector(".vb-pings.vb-pings-urgent")?.querySelectorAll("path")).toHaveLength(3);
  });

  it.each([
    ["#3E63DD", LIGHT_INK],
    ["#FDE68A", DARK_INK],
    ["var(--vesko-crew-ink-face)", LIGHT_INK],
  ])("tinted %s wears the ink %s", (tint, ink) => {
    const svg = svgOf(render(<BotAvatar bot="expense" tint={tint} />).container);
    expect(svg.querySelector(".vb-eyes rect")?.getAttribute("fill")).toBe(ink);
  });

  it.each(BotExpressions.map((expression) => [expression]))("draws %s with its class and a mark", (expression) => {
    const svg = svgOf(render(<BotAvatar bot="cat" state={expression} size={48} />).container);
    expect(svg.classList.contains(`vb-${expression}`)).toBe(true);
    expect(svg.querySelector(".vb-pings, .vb-pop, .vb-beat, .vb-alarm, .vb-zz")).not.toBeNull();
  });

  it("makes element ids unique per avatar", () => {
    const { container } = render(
      <>
        <BotAvatar bot="chief" />
        <BotAvatar bot="chief" />
      </>,
    );
    const ids = [...container.querySelectorAll("[id]")].map((element) => element.id);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("is an image only when labelled", () => {
    const { container } = render(
      <>
        <BotAvatar bot="chief" label="Ada" />
        <BotAvatar bot="chief" />
      </>,
    );
    const [named, hidden] = [...container.querySelectorAll("svg")];
    expect(named?.getAttribute("role")).toBe("img");
    expect(named?.getAttribute("aria-label")).toBe("Ada");
    expect(hidden?.getAttribute("aria-hidden")).toBe("true");
  });
});

describe("CrewAvatar", () => {
  it.each([
    [{ icon: "heart" }, "heart", "#EC4899"],
    [{ icon: "cat:lime" }, "cat", "#A3E635"],
    [{ icon: "" }, "chief", "var(--vesko-crew-ink-face)"],
    [{ icon: "unknown" }, "chief", "var(--vesko-crew-ink-face)"],
  ])("draws the bot %j as %s in %s", (bot, character, fill) => {
    const svg = svgOf(render(<CrewAvatar color={botColour(bot)} />).container);
    expect(svg.dataset.character).toBe(character);
    const body = svg.querySelector(".vb-body path[style]") as SVGPathElement;
    const expected = document.createElement("i");
    expected.style.fill = fill;
    expect(body.style.fill).toBe(expected.style.fill);
  });

  it("draws idle as resting", () => {
    const svg = svgOf(render(<CrewAvatar color="sales" expression="idle" />).container);
    expect(svg.classList.contains("vb-resting")).toBe(true);
  });
});

describe("animations paid only for what is seen", () => {
  const observed = new Set<Element>();
  let report: ((entries: Array<{ target: Element; isIntersecting: boolean }>) => void) | null = null;

  beforeAll(() => {
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(callback: (entries: Array<{ target: Element; isIntersecting: boolean }>) => void) {
          report = callback;
        }
        observe(element: Element) {
          observed.add(element);
        }
        unobserve(element: Element) {
          observed.delete(element);
        }
        disconnect() {
          observed.clear();
        }
      },
    );
    const style = document.createElement("style");
    style.textContent = readFileSync(resolve(import.meta.dirname, "mascot.css"), "utf8");
    document.head.append(style);
  });
  afterAll(() => vi.unstubAllGlobals());

  const playState = (element: Element) => getComputedStyle(element).animationPlayState;

  it("pauses an avatar out of view, and every part of it, until it is seen again", () => {
    const { container } = render(<BotAvatar bot="chief" state="working" size={48} />);
    const svg = svgOf(container);
    const eyes = svg.querySelector(".vb-eyes")!;
    expect(observed.has(svg)).toBe(true);
    expect(playState(eyes)).not.toBe("paused");

    report!([{ target: svg, isIntersecting: false }]);
    expect(svg.hasAttribute("data-offscreen")).toBe(true);
    for (const part of [svg.querySelector(".vb-body")!, eyes, svg.querySelector(".vb-pings")!]) expect(playState(part)).toBe("paused");

    report!([{ target: svg, isIntersecting: true }]);
    expect(svg.hasAttribute("data-offscreen")).toBe(false);
    expect(playState(eyes)).not.toBe("paused");
  });

  it("pauses with a priority above the parts' own animation shorthands, which reset the play state", () => {
    const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]) as CSSStyleRule[];
    const pause = rules.find((rule) => rule.selectorText?.includes("[data-offscreen]"));
    expect(pause?.selectorText).toContain("[data-page-hidden]");
    expect(pause?.style.getPropertyPriority("animation-play-state")).toBe("important");
  });

  it.each([
    [".vb .vb-eyes", "vb-blink"],
    [".vb-ready .vb-body", "vb-breathe"],
    [".vb-ready .vb-eyes", "vb-look"],
    [".vb-talking .vb-eyes", "vb-look"],
    [".vb-resting .vb-body", "vb-sleep"],
    [".vb-resting .vb-zz", "vb-zz"],
  ])("lets the resting loop of %s (%s) advance in steps, not on every frame", (selector, name) => {
    const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]) as CSSStyleRule[];
    const rule = rules.find((candidate) => candidate.selectorText === selector);
    const loop = rule?.style.getPropertyValue("animation").split(/,(?![^(]*\))/).find((part) => part.includes(name));
    expect(loop).toMatch(/steps\(\d\)/);
    expect(loop).toContain("infinite");
  });

  it.each([
    // The body's loop, the part that keeps its beat, and how many of the part's changes may fall off it (a blink opening).
    [".vb-ready .vb-body", "vb-breathe", ".vb-ready .vb-eyes", "vb-look", 2],
    [".vb-resting .vb-body", "vb-sleep", ".vb-resting .vb-zz", "vb-zz", 0],
  ])("keeps %s (%s) and %s (%s) on one beat, so an avatar is drawn again once a beat", (bodySelector, bodyName, partSelector, partName, offBeat) => {
    const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]);
    const loop = (selector: string, name: string) => {
      const rule = rules.find((candidate) => (candidate as CSSStyleRule).selectorText === selector) as CSSStyleRule;
      const text = rule.style.getPropertyValue("animation").split(/,(?![^(]*\))/).find((part) => part.includes(name))!;
      const [duration, delay] = [...text.matchAll(/([\d.]+)s/g)].map((found) => Number(found[1]) * 1000);
      return { duration: duration!, delay: delay ?? 0, steps: Number(/steps\((\d)\)/.exec(text)![1]) };
    };
    const body = loop(bodySelector, bodyName);
    const part = loop(partSelector, partName);
    expect(part.delay).toBe(body.delay);
    // The body breathes out and in, each half in its steps.
    const beat = body.duration / 2 / body.steps;
    const keyframes = rules.find((rule) => (rule as CSSKeyframesRule).name === partName) as CSSKeyframesRule;
    const moments = [...keyframes.cssRules].flatMap((frame) => (frame as CSSKeyframeRule).keyText.split(",").map((key) => (parseFloat(key) / 100) * part.duration));
    const off = moments.filter((at) => Math.abs(at / beat - Math.round(at / beat)) * beat > 1);
    expect(off.length).toBeLessThanOrEqual(offBeat);
    expect(part.steps).toBe(1);
  });

  it("keeps the mark across a change of expression, and stops watching an avatar that is gone", () => {
    const { container, rerender, unmount } = render(<BotAvatar bot="cat" state="ready" size={48} />);
    const svg = svgOf(container);
    report!([{ target: svg, isIntersecting: false }]);
    rerender(<BotAvatar bot="cat" state="stuck" size={48} />);
    expect(svgOf(container)).toBe(svg);
    expect(playState(svg.querySelector(".vb-alarm")!)).toBe("paused");
    unmount();
    expect(observed.has(svg)).toBe(false);
  });

  it("pauses every avatar while the page is hidden", () => {
    const svg = svgOf(render(<BotAvatar bot="sales" state="needs-you" size={48} />).container);
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    try {
      document.dispatchEvent(new Event("visibilitychange"));
      expect(playState(svg.querySelector(".vb-body")!)).toBe("paused");
    } finally {
      hidden.mockRestore();
      document.dispatchEvent(new Event("visibilitychange"));
    }
    expect(document.documentElement.hasAttribute("data-page-hidden")).toBe(false);
    expect(playState(svg.querySelector(".vb-body")!)).not.toBe("paused");
  });
});
