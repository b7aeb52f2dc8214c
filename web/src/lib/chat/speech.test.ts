import { describe, expect, it } from "vitest";
import { atSpeechTagBoundary, looksLikeSpeechMarkup, speechLanguage, speechTagEnd, stripSpeechMarkup } from "./speech.js";

describe("speech markup", () => {
  it.each([
    ["<voice>hi", true],
    ["  <VOICE lang='en'>", true],
    ["<vo", true],
    ["<", true],
    ["<voices", true],
    ["<b>hi", false],
    ["<speak>", false],
    ["hello", false],
    ["   ", false],
  ])("looksLikeSpeechMarkup(%j) is %s", (text, expected) => {
    expect(looksLikeSpeechMarkup(text)).toBe(expected);
  });

  it.each([
    ['<voice lang="en">Hello <break time="1s"/>there</voice>', "Hello there"],
    ["<speak><prosody rate='slow'>Slow  \t down ,please !</prosody></speak>", "Slow down,please!"],
    ["<amazon:effect name='whispered'>psst</amazon:effect>", "psst"],
    ["<say-as interpret-as='digits'>12</say-as> and <S>x</S>", "12 and x"],
    ["Keep <b>bold</b> and <pre>", "Keep <b>bold</b> and <pre>"],
    ["Waiting for <prosody rat", "Waiting for "],
    ["  lead", "lead"],
    ["नमस्ते ।", "नमस्ते।"],
  ])("stripSpeechMarkup(%j)", (text, expected) => {
    expect(stripSpeechMarkup(text)).toBe(expected);
  });

  it.each([
    ['<voice lang="pt-BR">oi</voice>', "pt-BR"],
    ["<voice name='x'><voice lang='de'>", "de"],
    ['<voice lang="english">', undefined],
    ['<voice lang="zh-Hant">', "zh-Hant"],
    ["no tags", undefined],
  ])("speechLanguage(%j)", (text, expected) => {
    expect(speechLanguage(text)).toBe(expected);
  });

  it("finds tag ends and boundaries", () => {
    expect(speechTagEnd("a <b> c", 0)).toBe(5);
    expect(speechTagEnd("a <b", 0)).toBe(-1);
    const text = "x <b </i a<";
    expect([...text].map((_, i) => atSpeechTagBoundary(text, i))).toEqual([
      false, false, true, false, false, true, false, false, false, false, true,
    ]);
    expect(atSpeechTagBoundary("a < b", 2)).toBe(false);
  });
});
