// @vitest-environment node
import { describe, expect, it } from "vitest";
import { decodeUtf8, encodeUtf8, utf8Length } from "./utf8.js";

// The platform's encoder and decoder follow the same rules (maximal broken part -> one U+FFFD),
// so they are the reference here.
const platformEncode = (text: string) => new TextEncoder().encode(text);
const platformDecode = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

describe("encodeUtf8", () => {
  it.each([
    ["empty", ""],
    ["ASCII", "event-type"],
    ["two-byte", "größe é"],
    ["three-byte", "日本語 ।"],
    ["a surrogate pair as one four-byte sequence", "🎤"],
    ["a lone high surrogate", "a\ud800b"],
    ["a lone low surrogate", "a\udc00"],
    ["a high surrogate at the end", "x\udbff"],
    ["two high surrogates then a low one", "\ud800\ud800\udc00"],
  ])("%s", (_, text) => {
    expect(encodeUtf8(text)).toEqual(platformEncode(text));
    expect(utf8Length(text)).toBe(platformEncode(text).length);
  });

  it("writes U+10FFFF as F4 8F BF BF", () => {
    expect([...encodeUtf8("\u{10ffff}")]).toEqual([0xf4, 0x8f, 0xbf, 0xbf]);
  });
});

describe("decodeUtf8", () => {
  it.each([
    ["valid text", [...platformEncode("grüß 日本 🎤")]],
    ["a truncated two-byte sequence", [0x61, 0xc3]],
    ["a truncated four-byte sequence", [0xf0, 0x9f, 0x8e]],
    ["a stray continuation byte", [0x80, 0x61]],
    ["an overlong form", [0xc0, 0xaf, 0xe0, 0x80, 0xaf]],
    ["an encoded surrogate", [0xed, 0xa0, 0x80]],
    ["a code point above U+10FFFF", [0xf4, 0x90, 0x80, 0x80]],
    ["a lead byte of F5", [0xf5, 0x80, 0x80, 0x80]],
    ["a broken sequence followed by ASCII", [0xe6, 0x97, 0x41]],
    ["U+10FFFF", [0xf4, 0x8f, 0xbf, 0xbf]],
  ])("%s", (_, bytes) => {
    const input = Uint8Array.from(bytes);
    expect(decodeUtf8(input)).toBe(platformDecode(input));
  });

  it("turns a code point above U+10FFFF into U+FFFD", () => {
    expect(decodeUtf8(Uint8Array.from([0xf4, 0x90, 0x80, 0x80]))).not.toContain("\u{10000}");
    expect(decodeUtf8(Uint8Array.from([0xf4, 0x90, 0x80, 0x80]))[0]).toBe("\ufffd");
  });

  it("decodes only the given range", () => {
    expect(decodeUtf8(platformEncode("abcdef"), 2, 4)).toBe("cd");
  });

  it("decodes long text beyond one batch of code units", () => {
    const text = "ab🎤ü".repeat(5000);
    expect(decodeUtf8(platformEncode(text))).toBe(text);
  });
});
