import { describe, expect, it } from "vitest";
import {
  BotCharacters,
  BotPalette,
  botColour,
  crewColourOf,
  formatBotLook,
  isDarkColour,
  lookColour,
  lookFromColour,
  parseBotLook,
  randomCharacter,
  randomColour,
} from "./characters";

describe("look text", () => {
  it.each([
    ["chief:coral", { character: "chief", colour: "coral" }],
    ["chief:notacolour", { character: "chief" }],
    ["heart", { character: "heart" }],
    ["blob:chalk", { character: "blob", colour: "chalk" }],
    ["sales:teal:extra", { character: "sales" }],
    ["robot:coral", undefined],
    [":coral", undefined],
    ["", undefined],
    [null, undefined],
    [undefined, undefined],
  ])("%j parses to %j", (text, look) => {
    expect(parseBotLook(text)).toEqual(look);
  });

  it("formats a look back into its text", () => {
    expect(formatBotLook({ character: "cat", colour: "lime" })).toBe("cat:lime");
    expect(formatBotLook({ character: "cat" })).toBe("cat");
  });

  it("holds 24 characters and 24 palette colours with unique ids", () => {
    expect(new Set(BotCharacters.map((c) => c.id)).size).toBe(24);
    expect(new Set(BotPalette.map((c) => c.id)).size).toBe(24);
  });
});

describe("colours of a bot", () => {
  // Every bot's colour text must come back to the same character and one colour: a look without a
  // colour is its own character in its own colour, and a missing look is the chief in the ink face.
  it.each([
    [{ icon: "chief:coral" }, "chief:coral", "chief", "#FF6B6B"],
    [{ icon: "heart" }, "heart", "heart", "#EC4899"],
    [{ icon: "sales" }, "sales", "sales", "var(--vesko-crew-tangerine)"],
    [{ icon: "egg:nope" }, "egg", "egg", "#FDE68A"],
    [{ icon: "chief" }, "chief", "chief", "var(--vesko-crew-ink-face)"],
    [{ icon: "robot" }, "chief", "chief", "var(--vesko-crew-ink-face)"],
    [{ icon: null }, "chief", "chief", "var(--vesko-crew-ink-face)"],
    [{}, "chief", "chief", "var(--vesko-crew-ink-face)"],
    [null, "chief", "chief", "var(--vesko-crew-ink-face)"],
  ])("%j gives %s, drawn as %s in %s", (bot, text, character, tint) => {
    const colourText = botColour(bot);
    expect(colourText).toBe(text);
    const look = lookFromColour(colourText);
    expect(look.character).toBe(character);
    expect(lookColour(look)).toBe(tint);
  });

  it.each([
    ["var(--vesko-crew-tangerine)", "sales"],
    ["var(--vesko-crew-ink)", "chief"],
    ["var(--vesko-crew-ink-face)", "chief"],
    ["var(--vesko-crew-rose)", "dataops"],
    ["gem:violet", "gem"],
    ["#123456", "chief"],
    ["", "chief"],
  ])("colour text %s stands for %s", (text, character) => {
    expect(lookFromColour(text).character).toBe(character);
  });

  it("gives the chief's colour for an unknown character", () => {
    expect(crewColourOf("nobody")).toBe("var(--vesko-crew-ink-face)");
  });

  it.each([
    ["#3E63DD", true],
    ["#FDE68A", false],
    ["#141312", true],
    ["#fff", false],
    ["#000", true],
    ["var(--vesko-crew-ink-face)", true],
    ["var(--vesko-crew-saffron)", false],
    ["red", false],
    ["#12345", false],
  ])("%s is dark: %s", (text, dark) => {
    expect(isDarkColour(text)).toBe(dark);
  });
});

describe("random looks", () => {
  const sequence = (...values: number[]) => {
    let at = 0;
    return () => values[at++ % values.length] as number;
  };

  it("never repeats the character it is told to avoid", () => {
    for (let step = 0; step < 24; step += 1) {
      expect(randomCharacter("chief", () => step / 24)).not.toBe("chief");
    }
    expect(randomCharacter(undefined, () => 0.999)).toBe("blob");
  });

  it("keeps the character's own colour one time in five and otherwise avoids the given colour", () => {
    expect(randomColour("coral", sequence(0.1))).toBeUndefined();
    expect(randomColour("coral", sequence(0.5, 0))).toBe("tangerine");
    expect(randomColour(undefined, sequence(0.5, 0))).toBe("coral");
  });
});
