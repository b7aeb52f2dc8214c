import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeAudio, TONE_HZ } from "../../lib/sounds/testing";
import * as sounds from "../../lib/sounds/uiSounds";
import { Icon } from "../Icon";
import { useUiSoundsSwitch } from "../sounds";
import { Tooltip } from "./Tooltip";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("Tooltip", () => {
  let played: number[];
  beforeEach(() => {
    played = installFakeAudio();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("shows its label on hover with one rise sound and hides on a press", () => {
    render(
      <Tooltip label="Approvals">
        <button>A</button>
      </Tooltip>,
    );
    const button = screen.getByText("A");
    fireEvent.mouseEnter(button.parentElement!);
    fireEvent.focus(button);
    expect(screen.getByRole("tooltip").textContent).toBe("Approvals");
    expect(played).toEqual([TONE_HZ.rise]);
    fireEvent.mouseDown(button);
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("plays nothing while sounds are off and shows nothing while disabled", () => {
    sounds.setUiSounds(false);
    const { rerender } = render(
      <Tooltip label="Crew">
        <button>B</button>
      </Tooltip>,
    );
    fireEvent.mouseEnter(screen.getByText("B").parentElement!);
    expect(screen.getByRole("tooltip")).toBeTruthy();
    expect(played).toEqual([]);
    fireEvent.mouseLeave(screen.getByText("B").parentElement!);
    rerender(
      <Tooltip label="Crew" disabled>
        <button>B</button>
      </Tooltip>,
    );
    fireEvent.mouseEnter(screen.getByText("B").parentElement!);
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("marks its child as having its own hover sound", () => {
    render(
      <Tooltip label="Crew">
        <button>C</button>
      </Tooltip>,
    );
    expect(screen.getByText("C").closest("[data-own-hover-sound]")).not.toBeNull();
  });
});

describe("useUiSoundsSwitch", () => {
  it("follows every change of the switch", () => {
    const { result } = renderHook(() => useUiSoundsSwitch());
    expect(result.current[0]).toBe(true);
    act(() => result.current[1](false));
    expect(result.current[0]).toBe(false);
    act(() => sounds.setUiSounds(true));
    expect(result.current[0]).toBe(true);
  });
});

describe("Icon", () => {
  it("is hidden without a label, an image with one, and empty for an unknown name", () => {
    const { container } = render(
      <>
        <Icon name="bell" />
        <Icon name="bell" label="Notifications" />
        <Icon name="no-such-icon" />
        <Icon name="record" />
      </>,
    );
    const [hidden, named, unknown, record] = [...container.querySelectorAll("svg")];
    expect(hidden?.getAttribute("aria-hidden")).toBe("true");
    expect(named?.getAttribute("role")).toBe("img");
    expect(named?.getAttribute("aria-label")).toBe("Notifications");
    expect(unknown?.childElementCount).toBe(0);
    expect(record?.querySelector("circle[fill='currentColor']")).not.toBeNull();
  });
});
