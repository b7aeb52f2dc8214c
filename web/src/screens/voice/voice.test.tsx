import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { VoiceChoice, VoiceChoices, VoiceState } from "../../lib/voice/index.js";
import { languageEntries, voiceGroups } from "./order.js";
import { VoiceChatPanel, type VoiceChatPanelProps } from "./VoiceChatPanel.js";
import { LanguageMenu, VoiceMenu } from "./VoiceMenus.js";

afterEach(cleanup);

const voice = (id: string, language: string, language_name: string, name = id, gender = "female"): VoiceChoice => ({
  id, name, language, language_name, gender,
});

const options: VoiceChoices = {
  languages: [
    { code: "ta-IN", name: "Tamil" },
    { code: "en-IN", name: "English (India)" },
    { code: "bn-IN", name: "Bengali" },
  ],
  voices: [
    voice("t1", "ta-IN", "Tamil", "Kavya"),
    voice("e1", "en-IN", "English (India)", "Asha"),
    voice("h1", "hi-IN", "Hindi", "Ravi", "male"),
    voice("t2", "ta-IN", "Tamil", "Arun", "male"),
    voice("b1", "bn-IN", "Bengali", "Mitra"),
    voice("e2", "en-IN", "English (India)", "Dev", "male"),
  ],
};

describe("menu order", () => {
  it("lists en-IN first when hi-IN is not offered, then the rest by name", () => {
    expect(languageEntries(options).map((l) => l.code)).toEqual(["en-IN", "bn-IN", "ta-IN"]);
  });

  it.each<[string, string | null, string[][], string[][]]>([
    ["auto", null, [["h1"], ["e1", "e2"]], [["b1"], ["t2", "t1"]]],
    ["ta-IN", "e2", [["t1", "t2"], ["e2"]], [["b1"], ["e1"], ["h1"]]],
    ["fr-FR", null, [["t1", "t2"], ["e1", "e2"], ["h1"], ["b1"]], []],
  ])("language %s with voice %s", (language, current, first, more) => {
    const ids = (groups: { voices: VoiceChoice[] }[]) => groups.map((g) => g.voices.map((v) => v.id));
    const found = voiceGroups(options, language, current);
    expect(ids(found.first)).toEqual(first);
    expect(ids(found.more)).toEqual(more);
  });
});

describe("LanguageMenu", () => {
  it("is disabled until the options load", () => {
    render(<LanguageMenu value="auto" options={{ languages: [], voices: [] }} loaded={false} onChange={() => {}} />);
    expect((screen.getByRole("button", { name: "Language: Auto" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows Auto first and calls onChange only for a different language", () => {
    const onChange = vi.fn();
    render(<LanguageMenu value="en-IN" options={options} loaded onChange={onChange} />);
    fireEvent.click(screen.getByRole("button", { name: "Language: English (India)" }));
    const items = screen.getAllByRole("menuitemradio").map((i) => i.textContent);
    expect(items).toEqual([
      "Auto (detects Hindi and English)Picking your language is faster and more accurate.",
      "English (India)",
      "Bengali",
      "Tamil",
    ]);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "English (India)" }));
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Language: English (India)" }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: "Tamil" }));
    expect(onChange).toHaveBeenCalledWith("ta-IN");
  });
});

describe("VoiceMenu", () => {
  it("hides the other voices behind More voices and chooses Automatic as null", () => {
    const onChange = vi.fn();
    render(<VoiceMenu botName="Mira" value="e2" language="ta-IN" options={options} loaded onChange={onChange} />);
    fireEvent.click(screen.getByRole("button", { name: "Voice for Mira: Dev" }));
    expect(screen.getByRole("menuitemradio", { name: "Arun · male" })).toBeTruthy();
    expect(screen.queryByRole("menuitemradio", { name: "Mitra · female" })).toBeNull();
    fireEvent.click(screen.getByRole("menuitem", { name: "More voices" }));
    expect(screen.getByRole("menuitemradio", { name: "Mitra · female" })).toBeTruthy();
    expect(screen.queryByRole("menuitem", { name: "More voices" })).toBeNull();
    fireEvent.click(screen.getByRole("menuitemradio", { name: /^Automatic/ }));
    expect(onChange).toHaveBeenCalledWith(null);
  });

  it("shows an unknown voice id as itself", () => {
    render(<VoiceMenu botName="Mira" value="gone" language="auto" options={options} loaded onChange={() => {}} />);
    expect(screen.getByRole("button", { name: "Voice for Mira: gone" })).toBeTruthy();
  });
});

const listening: VoiceState = { phase: "listening", hearing: "", secondsLeft: 300, saying: "", muted: false };

function panel(state: Partial<VoiceState>, extra: Partial<VoiceChatPanelProps> = {}) {
  const props: VoiceChatPanelProps = {
    bot: { name: "Mira", color: "var(--vesko-crew-teal)" },
    state: { ...listening, ...state },
    end: vi.fn(),
    interrupt: vi.fn(),
    setMuted: vi.fn(),
    rate: 1,
    nextRate: vi.fn(),
    talkOver: true,
    loaded: true,
    options,
    language: "auto",
    setLanguage: vi.fn(),
    voiceId: null,
    setVoice: vi.fn(),
    start: vi.fn(),
    close: vi.fn(),
    width: 380,
    onWidthChange: vi.fn(),
    ...extra,
  };
  return { props, ...render(<VoiceChatPanel {...props} />) };
}

describe("VoiceChatPanel", () => {
  it.each<[Partial<VoiceState>, string, string]>([
    [{ phase: "connecting" }, "Connecting…", "Allow the microphone if you're asked."],
    [{ phase: "listening" }, "Listening", "Speak now"],
    [{ phase: "listening", hearing: "what is the" }, "Listening", "what is the"],
    [{ phase: "listening", muted: true }, "Mic off", "Your microphone is off."],
    [{ phase: "thinking" }, "Answering…", "…"],
    [{ phase: "speaking", saying: "Hello there." }, "Speaking", "Hello there."],
  ])("draws %o with its status and caption", (state, line, caption) => {
    const { container } = panel(state);
    expect(screen.getByRole("region", { name: "Voice chat with Mira" })).toBeTruthy();
    expect(container.querySelector(".vesko-voice-status")?.textContent).toBe(line);
    expect(container.querySelector(".vesko-voice-caption")?.textContent).toBe(caption);
  });

  it.each([
    [true, "Start talking to interrupt."],
    [false, "Press stop to cut in."],
  ])("while speaking with talkOver %s tells how to cut in", (talkOver, hint) => {
    panel({ phase: "speaking", saying: "Hi." }, { talkOver });
    expect(screen.getByText(hint)).toBeTruthy();
  });

  it.each([
    [61, "1:01", false],
    [60, "1:00 left", true],
  ])("at %i seconds left the pill reads %s", (secondsLeft, text, last) => {
    const { container } = panel({ secondsLeft });
    const pill = container.querySelector(".vesko-voice-time")!;
    expect(pill.textContent).toBe(text);
    expect(pill.classList.contains("vesko-voice-time-last")).toBe(last);
    expect(pill.getAttribute("title")).toBe("Voice chats end after 10 minutes");
  });

  it("enables stop only while an answer is on its way, and the buttons act", () => {
    const { props, rerender } = panel({ phase: "listening" });
    expect((screen.getByRole("button", { name: "Stop" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Speed 1×" }));
    expect(props.nextRate).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Turn microphone off" }));
    expect(props.setMuted).toHaveBeenCalledWith(true);
    rerender(<VoiceChatPanel {...props} state={{ ...listening, phase: "speaking", saying: "Hi." }} />);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(props.interrupt).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "End" }));
    expect(props.end).toHaveBeenCalled();
  });

  it("shows a refused settings change's sentence", () => {
    panel({}, { settingsError: "That language isn't offered." });
    expect(screen.getByRole("alert").textContent).toBe("That language isn't offered.");
  });

  it("ends on Escape once, before the composer's stop, and not from inside a dialog", () => {
    const composerStop = vi.fn();
    // The composer's own listener: it stops a reply on an Escape nothing else took.
    function Composer() {
      useEffect(() => {
        const onKey = (e: KeyboardEvent) => {
          if (e.key === "Escape" && !e.defaultPrevented) composerStop();
        };
        window.addEventListener("keydown", onKey);
        return () => window.removeEventListener("keydown", onKey);
      }, []);
      return null;
    }
    const end = vi.fn();
    render(
      <>
        <Composer />
        <div role="dialog">
          <input aria-label="Other" />
        </div>
      </>,
    );
    panel({ phase: "speaking", saying: "Hi." }, { end });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Other" }), { key: "Escape" });
    expect(end).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(end).toHaveBeenCalledTimes(1);
    expect(composerStop).toHaveBeenCalledTimes(1); // only the dialog's Escape reached it
  });

  it.each([
    ["Language: Auto", "Language you speak"],
    ["Voice for Mira: Asha", "Voice for Mira"],
  ])("Escape in the menu %s closes only the menu; the next one ends", (button, menuName) => {
    const end = vi.fn();
    panel({ phase: "listening" }, { end, language: "auto", voiceId: "e1" });
    fireEvent.click(screen.getByRole("button", { name: button }));
    const menu = screen.getByRole("menu", { name: menuName });
    fireEvent.keyDown(document.activeElement ?? menu, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(end).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(end).toHaveBeenCalledTimes(1);
  });

  it("draws nothing when idle or ended by the user", () => {
    expect(panel({ phase: "idle" }).container.innerHTML).toBe("");
    cleanup();
    expect(panel({ phase: "ended", endReason: "user" }).container.innerHTML).toBe("");
  });

  it.each<[Partial<VoiceState>, string, string]>([
    [{ phase: "error", endReason: "error", error: "The connection was lost. Check your internet and try again." }, "alert", "Try again"],
    [{ phase: "ended", endReason: "limit" }, "status", "Start again"],
  ])("final view %o", (state, role, again) => {
    const { props } = panel(state);
    expect(screen.getByRole(role).textContent).toBe(
      role === "alert" ? state.error : "Voice chats end after 10 minutes. This one reached its limit.",
    );
    fireEvent.click(screen.getByRole("button", { name: again }));
    expect(props.start).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(props.close).toHaveBeenCalled();
  });
});
