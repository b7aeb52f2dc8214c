import { describe, expect, it } from "vitest";
import { MAX_PIECE, SpeechChunker } from "./chunker.js";

/** Pushes each delta, then ends with flush, settle or nothing; gives the chunks of each call. */
function run(deltas: string[], end: "flush" | "settle" | "none" = "flush"): { pushed: string[]; ended: string[] } {
  const chunker = new SpeechChunker();
  const pushed = deltas.flatMap((d) => chunker.push(d));
  const ended = end === "flush" ? chunker.flush() : end === "settle" ? chunker.settle() : [];
  return { pushed, ended };
}

/** Every character its own delta, as a slow stream delivers it. */
const characters = (text: string) => [...text];

const words = (n: number, word = "word") => Array.from({ length: n }, () => word).join(" ");

function wellFormed(text: string): boolean {
  return !/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(text);
}

describe("SpeechChunker sentences", () => {
  it.each<[string, string[], string[], string[]]>([
    ["sentences end at . ? ! before white space", ["Hello there. How are you? Fine"], ["Hello there.", "How are you?"], ["Fine"]],
    ["a sentence end waits for the next character", ["Hello."], [], ["Hello."]],
    ["a period inside a number ends nothing", ["It costs 3.50 today. Ok"], ["It costs 3.50 today."], ["Ok"]],
    ["repeated marks end once", ["Really?! Yes... sure. "], ["Really?!", "Yes...", "sure."], []],
    ["a line break ends a sentence", ["Line one\nLine two\nrest"], ["Line one", "Line two"], ["rest"]],
    ["the danda ends a sentence", ["नमस्ते। आप कैसे हैं"], ["नमस्ते।"], ["आप कैसे हैं"]],
    ["list numbers of up to three digits end nothing", ["1. Milk. 2. Eggs."], ["1. Milk."], ["2. Eggs."]],
    ["four digits and a period end a sentence", ["In 2024. Then"], ["In 2024."], ["Then"]],
    ["closing tags after the mark stay with the sentence", ["<prosody rate='slow'>Hi.</prosody> Next"], ["<prosody rate='slow'>Hi.</prosody>"], ["Next"]],
    ["an unfinished closing tag after the mark waits", ["Hi.</pros"], [], ["Hi.</pros"]],
    ["opening voice tags are removed", ['<voice lang="de">Hallo. <voice name="x">Welt'], ["Hallo."], ["Welt"]],
    ["markdown marks are removed", ["**Bold** and `code` # here. x"], ["Bold and code here."], ["x"]],
    ["white space is folded", ["  Lots   of\tspace .  x"], ["Lots of space ."], ["x"]],
    ["pieces with nothing to say are dropped", ["... --- (). <break time='1s'/>. Real words."], [], ["Real words."]],
  ])("%s", (_, deltas, pushed, ended) => {
    expect(run(deltas)).toEqual({ pushed, ended });
  });

  it.each([
    "Hello there. How are you? Fine",
    "1. Milk. 2. Eggs.",
    "<voice lang='en'>Say <break time=\"1s\"/> now. <sub alias=\"Doctor\">Dr.</sub> Smith is in.</voice> Bye",
    "Line one\nLine two. Three",
  ])("gives the same chunks when %j arrives one character at a time", (text) => {
    expect(run(characters(text))).toEqual(run([text]));
  });
});

describe("SpeechChunker tags", () => {
  it("waits for an unfinished tag and keeps it whole", () => {
    const chunker = new SpeechChunker();
    expect(chunker.push("Say <break time")).toEqual([]);
    expect(chunker.push('="1s"/> now. x')).toEqual(['Say <break time="1s"/> now.']);
  });

  it("reads the content of a sub tag as one unit", () => {
    expect(run(['<sub alias="Doctor">Dr.</sub> Smith is here. Next'])).toEqual({
      pushed: ['<sub alias="Doctor">Dr.</sub> Smith is here.'],
      ended: ["Next"],
    });
  });

  it.each(["say-as interpret-as='characters'", "phoneme ph='x'", "w role='x'"])("waits for the closing tag of %s", (open) => {
    const name = open.split(" ")[0]!;
    const chunker = new SpeechChunker();
    expect(chunker.push(`<${open}>A.</${name.slice(0, 2)}`)).toEqual([]);
    expect(chunker.push(`${name.slice(2)}> B. `)).toEqual([`<${open}>A.</${name}> B.`]);
  });

  it("skips only the opening tag when its closing tag has not come within 200 characters", () => {
    const chunker = new SpeechChunker();
    const tail = ` ${words(38)}`; // 190 characters after "Dr."
    expect(chunker.push(`<sub alias="Doctor">Dr.${tail}`)).toEqual([]);
    expect(chunker.push(" more words")).toEqual(['<sub alias="Doctor">Dr.']);
  });

  it("passes over a self-closing content tag", () => {
    expect(run(["A <w role='x'/> b. c"])).toEqual({ pushed: ["A <w role='x'/> b."], ended: ["c"] });
  });

  it("a stray < holds speech back only until 200 characters follow it", () => {
    const chunker = new SpeechChunker();
    expect(chunker.push("If a <b then it fails. ")).toEqual([]);
    expect(chunker.push(`${words(40)}. x`)).toEqual([`If a <b then it fails.`, `${words(40)}.`]);
    expect(chunker.flush()).toEqual(["x"]);
  });

  it("a stray < before 700 characters without a sentence end does not hold them", () => {
    const { pushed, ended } = run([`Compare <a ${words(140)}`]);
    expect(pushed.length).toBeGreaterThan(0);
    expect(pushed.every((c) => c.length <= MAX_PIECE)).toBe(true);
    expect([...pushed, ...ended].join(" ")).toBe(`Compare <a ${words(140)}`);
  });

  it("a < as the last character waits; a < before a space is text", () => {
    const chunker = new SpeechChunker();
    expect(chunker.push("Wait. <")).toEqual(["Wait."]);
    expect(chunker.push("prosody>x. y")).toEqual(["<prosody>x."]);
    expect(run(["3 < 5. ok"]).pushed).toEqual(["3 < 5."]);
  });
});

describe("SpeechChunker long text", () => {
  it("cuts a 1,000-character sentence without punctuation at the last space before 600", () => {
    const text = `${words(200)}`; // 999 characters
    const { pushed, ended } = run([text]);
    expect(pushed).toEqual([text.slice(0, text.lastIndexOf(" ", 599))]);
    expect(pushed[0]!.length).toBeLessThanOrEqual(MAX_PIECE);
    expect([...pushed, ...ended].join(" ")).toBe(text);
  });

  it("cuts 700 characters without a space at 600", () => {
    const text = "x".repeat(700);
    expect(run([text])).toEqual({ pushed: ["x".repeat(600)], ended: ["x".repeat(100)] });
    expect(run(characters(text))).toEqual({ pushed: ["x".repeat(600)], ended: ["x".repeat(100)] });
  });

  it.each([
    ["a leading space", ` ${"x".repeat(700)}`],
    ["a sentence before it", `Hi. ${"x".repeat(700)}`],
    ["a line break before it", `Hi\n${"x".repeat(700)}`],
  ])("cuts 700 characters without a space after %s at 600 and ends", (_, text) => {
    const { pushed, ended } = run([text]);
    const all = [...pushed, ...ended];
    expect(all).toContain("x".repeat(600));
    expect(all.every((c) => c.length <= MAX_PIECE)).toBe(true);
    expect(all.join("").replace(/\s/g, "")).toBe(text.replace(/\s/g, ""));
  });

  it("never parts a surrogate pair", () => {
    const text = `a${"😀".repeat(400)}`;
    const { pushed, ended } = run([text]);
    expect(pushed).toHaveLength(1);
    expect(pushed[0]!.length).toBe(599);
    expect([...pushed, ...ended].every(wellFormed)).toBe(true);
    expect([...pushed, ...ended].join("")).toBe(text);
  });

  it("cuts a long sentence after its last clause mark when that leaves 300 or more", () => {
    const first = `${words(80)},`; // 400 characters
    const text = `${first} ${words(80)}, ${words(20)}. `;
    expect(run([text])).toEqual({ pushed: [first, `${words(80)}, ${words(20)}.`], ended: [] });
  });

  it("cuts at the last space when the clause mark would leave fewer than 300", () => {
    const text = `${words(10)}, ${words(150)}. `;
    const { pushed, ended } = run([text]);
    const all = [...pushed, ...ended];
    expect(all[0]).toBe(text.slice(0, text.lastIndexOf(" ", 599)));
    expect(all.join(" ")).toBe(text.trim());
  });

  it("never cuts inside a finished tag", () => {
    const tag = '<break time="1s"/>';
    const text = `${"x".repeat(595)}${tag}${"y".repeat(100)}`;
    const { pushed, ended } = run([text]);
    expect(pushed).toEqual(["x".repeat(595)]);
    expect(ended).toEqual([`${tag}${"y".repeat(100)}`]);
  });

  it("holds a long text whose first 600 characters end inside an unfinished tag", () => {
    const chunker = new SpeechChunker();
    expect(chunker.push(`${"x".repeat(595)}<prosody rate="slow"`)).toEqual([]);
    expect(chunker.push(`>${"y".repeat(10)}`)).toEqual(["x".repeat(595)]);
  });
});

describe("SpeechChunker settle", () => {
  it.each([
    ["Done.", ["Done."]],
    ['He said "yes."', ['He said "yes."']],
    ["Is it (really?)  ", ["Is it (really?)"]],
    ["<prosody>Done!</prosody>", ["<prosody>Done!</prosody>"]],
    ["Half a sentence", []],
    ["Ends with a comma,", []],
  ])("settle after %j", (text, expected) => {
    const chunker = new SpeechChunker();
    chunker.push(text);
    expect(chunker.settle()).toEqual(expected);
    expect(chunker.flush()).toEqual(expected.length ? [] : [text.trim()]);
  });
});
