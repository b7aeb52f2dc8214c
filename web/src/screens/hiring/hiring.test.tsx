import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeAudio, TONE_HZ } from "../../lib/sounds/testing.js";
import { HiringScreen } from "./HiringScreen.js";
import { LookPicker } from "./LookPicker.js";
import { drawWarp } from "./warp.js";

let tones: number[];
beforeEach(() => {
  tones = installFakeAudio();
  localStorage.removeItem("vesko.uiSounds");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function Picker({ random, start = "chief", colour: startColour }: { random?: () => number; start?: string; colour?: string }) {
  const [character, setCharacter] = useState(start);
  const [colour, setColour] = useState<string | undefined>(startColour);
  const [name, setName] = useState("");
  return (
    <>
      <LookPicker character={character} colour={colour} name={name} onCharacterChange={setCharacter} onColourChange={setColour} onNameChange={setName} random={random} />
      <output data-testid="look">{`${character}:${colour ?? ""}`}</output>
    </>
  );
}

const look = () => screen.getByTestId("look").textContent;
const preview = () => screen.getAllByRole("img")[0]!;
const popped = () => preview().closest(".vesko-look-mascot")!;

describe("LookPicker", () => {
  it("names the preview after the bot, its character and a chosen colour", () => {
    render(<Picker />);
    expect(preview().getAttribute("aria-label")).toBe("New bot: Note");
    const field = screen.getByLabelText("Name") as HTMLInputElement;
    expect([field.id, field.placeholder, field.maxLength]).toEqual(["bot-name", "Give it a name", 60]);
    fireEvent.change(field, { target: { value: "Scout" } });
    fireEvent.click(screen.getByRole("radio", { name: "Coral" }));
    expect(preview().getAttribute("aria-label")).toBe("Scout: Note, coral");
    fireEvent.click(screen.getByRole("radio", { name: "Its own colour" }));
    expect(look()).toBe("chief:");
  });

  it("pops and plays the rising sound for a new character only", () => {
    render(<Picker />);
    const characters = screen.getByRole("radiogroup", { name: "Character" });
    expect(characters.querySelectorAll('[role="radio"]')).toHaveLength(24);
    fireEvent.click(screen.getByRole("radio", { name: "Note" }));
    expect(tones).toEqual([]);
    expect(popped().className).not.toContain("vesko-mascot-pop");

    fireEvent.click(screen.getByRole("radio", { name: "Heart" }));
    expect(look()).toBe("heart:");
    expect(tones).toEqual([TONE_HZ.rise]);
    expect(popped().className).toContain("vesko-mascot-pop");
    expect((popped() as HTMLElement).style.getPropertyValue("--mascot-scale")).toBe("1");

    fireEvent.click(screen.getByRole("radio", { name: "Cobalt" }));
    expect(tones).toEqual([TONE_HZ.rise]);
  });

  it("plays no sound when sounds are off", () => {
    localStorage.setItem("vesko.uiSounds", "off");
    render(<Picker />);
    fireEvent.click(screen.getByRole("radio", { name: "Heart" }));
    expect(tones).toEqual([]);
  });

  it("moves the choice with the arrow keys", () => {
    render(<Picker />);
    const group = screen.getByRole("radiogroup", { name: "Character" });
    fireEvent.keyDown(group, { key: "ArrowRight" });
    expect(look()).toBe("expense:");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Circle");
    fireEvent.keyDown(group, { key: "End" });
    expect(look()).toBe("blob:");
    fireEvent.keyDown(screen.getByRole("radiogroup", { name: "Colour" }), { key: "ArrowRight" });
    expect(look()).toBe("blob:coral");
  });

  it.each([
    // random() answers, in order: character pick, colour's own-colour roll, colour pick, scale, tilt.
    ["a new character and colour", [0, 0.5, 0, 0.5, 1], "expense:coral", "1", "8deg"],
    ["a new character in its own colour", [0.99, 0.1, 0, 0, 0], "blob:", "0.86", "-8deg"],
  ])("surprises with %s, never the same character", (_name, answers, result, scale, tilt) => {
    const random = vi.fn();
    for (const value of answers) random.mockReturnValueOnce(value);
    render(<Picker start="chief" colour="tangerine" random={random} />);
    fireEvent.click(screen.getByRole("button", { name: "Surprise me" }));
    expect(look()).toBe(result);
    expect((popped() as HTMLElement).style.getPropertyValue("--mascot-scale")).toBe(scale);
    expect((popped() as HTMLElement).style.getPropertyValue("--mascot-tilt")).toBe(tilt);
    expect(tones).toEqual([TONE_HZ.rise]);
  });

  it("never surprises with the current character or colour", () => {
    const random = vi.fn();
    for (const value of [0, 0.5, 0, 0, 0]) random.mockReturnValueOnce(value);
    render(<Picker start="chief" colour="coral" random={random} />);
    fireEvent.click(screen.getByRole("button", { name: "Surprise me" }));
    // Zero would pick the first of each list; the current ones are left out.
    expect(look()).toBe("expense:tangerine");
  });
});

function reducedMotion(on: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: on && query.includes("reduce"), media: query, addEventListener() {}, removeEventListener() {} }));
}

describe("HiringScreen", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    reducedMotion(false);
  });

  it("walks through its lines and opens the chat once, 250 ms after the bar is full", () => {
    const onOpen = vi.fn();
    render(<HiringScreen name="Scout" character="heart" onOpen={onOpen} />);
    expect(screen.getByRole("heading").textContent).toBe("Hiring Scout…");
    expect(screen.getByText("Setting up its desk")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Scout, getting ready" })).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Hiring Scout" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(650));
    expect(screen.getByText("Reading its instructions")).toBeTruthy();
    act(() => vi.advanceTimersByTime(650));
    expect(screen.getByText("Saying hello")).toBeTruthy();
    act(() => vi.advanceTimersByTime(650));
    expect(screen.getByRole("heading").textContent).toBe("Scout joined your crew");
    expect(screen.getByText("Opening its chat")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Scout, ready" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(2849 - 1950));
    expect(onOpen).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onOpen).toHaveBeenCalledOnce();
    act(() => vi.advanceTimersByTime(10_000));
    expect(onOpen).toHaveBeenCalledOnce();
  });

  it("opens at once from the button, and the timer does not open it again", () => {
    const onOpen = vi.fn();
    render(<HiringScreen name="Scout" character="heart" onOpen={onOpen} durationMs={1000} />);
    fireEvent.click(screen.getByRole("button", { name: "Open chat now" }));
    expect(onOpen).toHaveBeenCalledOnce();
    act(() => vi.advanceTimersByTime(5000));
    expect(onOpen).toHaveBeenCalledOnce();
  });

  it("goes straight to the chat for a grand entry when motion is reduced", () => {
    reducedMotion(true);
    const onOpen = vi.fn();
    render(<HiringScreen name="Scout" character="heart" onOpen={onOpen} grandEntry />);
    fireEvent.click(screen.getByRole("button", { name: "Open chat now" }));
    expect(screen.getByText("Scout is ready")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Open chat now" }) as HTMLButtonElement).disabled).toBe(true);
    expect(onOpen).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onOpen).toHaveBeenCalledOnce();
    act(() => vi.advanceTimersByTime(10_000));
    expect(onOpen).toHaveBeenCalledOnce();
  });

  it("plays the warp for a grand entry: the falling sound at 1.3 s, the chat after 2.9 s", () => {
    const calls: string[] = [];
    const gradient = { addColorStop: () => {} };
    const ctx = new Proxy({} as Record<string, unknown>, {
      get: (target, key: string) => target[key] ?? (() => (calls.push(key), key === "createRadialGradient" ? gradient : undefined)),
      set: (target, key: string, value) => ((target[key] = value), true),
    });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
    const onOpen = vi.fn();
    render(<HiringScreen name="Scout" character="heart" onOpen={onOpen} grandEntry />);
    act(() => vi.advanceTimersByTime(2850));
    expect(screen.getByText("Welcome to your crew")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1300));
    expect(tones).toEqual([TONE_HZ.drop]);
    expect(calls).toContain("arc");
    expect(onOpen).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1700));
    expect(onOpen).toHaveBeenCalledOnce();
  });
});

describe("drawWarp", () => {
  function recorder() {
    const log: Array<[string, unknown]> = [];
    const gradient = { addColorStop: () => {} };
    const ctx = {
      clearRect: () => log.push(["clear", null]),
      createRadialGradient: () => gradient,
      beginPath: () => {},
      arc: () => log.push(["arc", null]),
      fill: () => log.push(["fill", null]),
      stroke: () => log.push(["stroke", null]),
      fillRect: () => log.push(["rect", ctx.fillStyle]),
      save: () => {},
      restore: () => {},
      fillStyle: "" as unknown,
      strokeStyle: "",
      lineWidth: 1,
      lineCap: "butt",
      globalAlpha: 1,
    };
    return { ctx, log };
  }

  it.each([
    [0, 0, 0, false],
    [600, 5, 0, false],
    [1200, 6, 14, false],
    [2700, 5, 14, true],
  ])("at %i ms draws %i rings and vignettes, %i arcs of the hole, and a flash: %s", (t, layers, strokes, flash) => {
    const { ctx, log } = recorder();
    drawWarp(ctx as never, t, 800, 600);
    const rects = log.filter(([kind]) => kind === "rect");
    expect(rects.length - (flash ? 1 : 0)).toBe(layers);
    expect(log.filter(([kind]) => kind === "stroke")).toHaveLength(strokes);
    expect(String(rects.at(-1)?.[1] ?? "").startsWith("rgba(255, 255, 255")).toBe(flash);
  });
});
