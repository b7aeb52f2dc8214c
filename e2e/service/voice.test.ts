// Voice conversations against the stand-in over plain HTTP and WebSocket: the session routes and
// their codes, the speech-to-text socket driven with the page's own event-stream codec, and the
// speech clips.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import WebSocket from "ws";
import { decodeSttMessage, encodeAudioEvent, EventStreamCodec } from "../../web/src/lib/voice/eventStream.ts";
import { apiCall, standInForEachTest } from "../lib/stand-in.ts";
import { eventCodec, loudness, speechClip } from "./routes-voice.ts";

const service = standInForEachTest();
const call = (method: string, path: string, body?: unknown, token?: string) => apiCall(service.url, method, path, body, token);

async function account(email: string): Promise<string> {
  await call("POST", "/auth/register", { name: "Test Person", email, password: "password-1" });
  const sent = (await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as { data: { code: string } };
  return (await call("POST", "/auth/verify-otp", { email, code: sent.data.code })).data.access_token;
}

async function withBot(email = "owner@x.io") {
  const token = await account(email);
  const workspace = (await call("POST", "/organizations", { name: "Team", type: "TEAM" }, token)).data;
  const bot = (await call("POST", "/agents", { org_id: workspace.id, name: "Mira" }, token)).data;
  return { token, bot };
}

/** 100 ms of 16 kHz PCM: a loud tone, or silence. */
function chunk(loud: boolean): Uint8Array {
  const pcm = new Int16Array(1_600);
  if (loud) for (let i = 0; i < pcm.length; i += 1) pcm[i] = Math.round(Math.sin(i / 5) * 8_000);
  return new Uint8Array(pcm.buffer);
}

interface Heard {
  ws: WebSocket;
  messages: ReturnType<typeof decodeSttMessage>[];
  closed: Promise<void>;
}

async function connect(url: string): Promise<Heard> {
  const ws = new WebSocket(url);
  const messages: Heard["messages"] = [];
  ws.on("message", (data: Buffer) => messages.push(decodeSttMessage(new Uint8Array(data))));
  const closed = new Promise<void>((done) => ws.on("close", () => done()));
  await new Promise<void>((done, failed) => {
    ws.once("open", () => done());
    ws.once("error", failed);
  });
  return { ws, messages, closed };
}

const until = async (check: () => boolean, what: string) => {
  for (let i = 0; i < 200 && !check(); i += 1) await new Promise((done) => setTimeout(done, 10));
  assert.ok(check(), what);
};

describe("voice sessions", () => {
  it("starts a session for a bot the caller sees, with the codes of its failures", async () => {
    const { token, bot } = await withBot();
    const other = await account("other@x.io");
    const cases: [string, Parameters<typeof call>, number, string][] = [
      ["no login", ["POST", "/voice/sessions", { agent_id: bot.id }], 401, "UNAUTHORIZED"],
      ["someone else's bot", ["POST", "/voice/sessions", { agent_id: bot.id }, other], 404, "AGENT_NOT_FOUND"],
      ["no bot", ["POST", "/voice/sessions", {}, token], 400, "INVALID_REQUEST_BODY"],
      ["a language not offered", ["POST", "/voice/sessions", { agent_id: bot.id, language: "xx-XX" }, token], 400, "VALIDATION_ERROR"],
    ];
    for (const [name, args, status, code] of cases) {
      const answer = await call(...args);
      assert.deepEqual([answer.status, answer.code], [status, code], name);
    }
    const started = await call("POST", "/voice/sessions", { agent_id: bot.id, language: "en-IN" }, token);
    assert.equal(started.status, 200);
    assert.equal(started.data.max_seconds, 600);
    assert.ok(Date.parse(started.data.expires_at) > Date.now());
    const stt = new URL(started.data.stt.url);
    assert.equal(stt.protocol, "ws:");
    assert.notEqual(stt.host, new URL(service.url).host);

    // The session is its user's alone.
    const id = started.data.session_id;
    for (const [method, path, body] of [["POST", `/voice/sessions/${id}/stt`, {}], ["POST", `/voice/sessions/${id}/speak`, { text: "Hi" }], ["DELETE", `/voice/sessions/${id}`, undefined]] as const) {
      const answer = await call(method, path, body, other);
      assert.deepEqual([answer.status, answer.code], [404, "NOT_FOUND"], `${method} ${path} of someone else`);
    }
    const ended = await fetch(`${service.url}/api/v1/voice/sessions/${id}`, { method: "DELETE", headers: { Authorization: `Bearer ${token}` } });
    assert.equal(ended.status, 204);
    assert.equal((await call("POST", `/voice/sessions/${id}/stt`, {}, token)).status, 404);
  });

  it("answers 503 while voice is off and 410 once a session has reached its limit", async () => {
    const { token, bot } = await withBot();
    const control = (body: unknown) => fetch(`${service.url}/__test/voice`, { method: "POST", body: JSON.stringify(body), headers: { "Content-Type": "application/json" } });
    await control({ available: false });
    const off = await call("POST", "/voice/sessions", { agent_id: bot.id }, token);
    assert.deepEqual([off.status, off.code], [503, "VOICE_UNAVAILABLE"]);
    await control({ available: true, max_seconds: 1 });
    const before = Date.now();
    const session = (await call("POST", "/voice/sessions", { agent_id: bot.id }, token)).data;
    const after = Date.now();
    assert.equal(session.max_seconds, 1);
    // The session ends max_seconds after it started, somewhere within the request.
    const expires = Date.parse(session.expires_at);
    assert.ok(expires >= before + 1_000 && expires <= after + 1_000, `expires at ${session.expires_at}`);
    while (Date.now() < expires) await new Promise((done) => setTimeout(done, expires - Date.now()));
    for (const path of [`/voice/sessions/${session.session_id}/stt`, `/voice/sessions/${session.session_id}/speak`]) {
      const answer = await call("POST", path, { text: "Hello" }, token);
      assert.deepEqual([answer.status, answer.code], [410, "VOICE_SESSION_EXPIRED"], path);
    }
  });

  it("speaks short real WAV clips and checks what it is asked to say", async () => {
    const { token, bot } = await withBot();
    const id = (await call("POST", "/voice/sessions", { agent_id: bot.id }, token)).data.session_id;
    const speech = await call("POST", `/voice/sessions/${id}/speak`, { text: "Good morning to you.", language: "en-IN", voice: "meera" }, token);
    assert.equal(speech.status, 200);
    assert.equal(speech.data.content_type, "audio/wav");
    const wav = Buffer.from(speech.data.audio_base64, "base64");
    assert.equal(wav.toString("ascii", 0, 4), "RIFF");
    assert.equal(wav.toString("ascii", 8, 12), "WAVE");
    assert.equal(wav.readUInt32LE(24), 16_000);
    const seconds = wav.readUInt32LE(40) / 2 / 16_000;
    assert.ok(seconds > 1 && seconds < 1.5, `lasts ${seconds} s`);
    assert.ok(loudness(wav.subarray(44)) > 1_000, "the clip is not silent");
    assert.equal(speechClip("x".repeat(500)).length, 44 + 4 * 16_000 * 2, "a long text is capped at four seconds");

    for (const [body, code] of [[{}, "INVALID_REQUEST_BODY"], [{ text: "Hi", voice: "nobody" }, "VALIDATION_ERROR"], [{ text: "x".repeat(1_001) }, "VALIDATION_ERROR"]] as const) {
      assert.equal((await call("POST", `/voice/sessions/${id}/speak`, body, token)).code, code, JSON.stringify(body).slice(0, 40));
    }
  });

  it("hears audio through the event-stream framing: partials as it grows, the final after a pause, the next line next", async () => {
    const { token, bot } = await withBot();
    const session = (await call("POST", "/voice/sessions", { agent_id: bot.id }, token)).data;
    const heard = await connect(session.stt.url);
    for (let i = 0; i < 3; i += 1) heard.ws.send(encodeAudioEvent(chunk(false)));
    for (let i = 0; i < 10; i += 1) heard.ws.send(encodeAudioEvent(chunk(true)));
    for (let i = 0; i < 5; i += 1) heard.ws.send(encodeAudioEvent(chunk(false)));
    await until(() => heard.messages.some((m) => m.type === "transcript" && !m.results[0]?.partial), "a final transcript arrives");
    const texts = heard.messages.flatMap((m) => (m.type === "transcript" ? m.results.map((r) => `${r.partial ? "~" : "="}${r.text}`) : []));
    assert.deepEqual(texts, ["~Tell", "~Tell me", "~Tell me a", "~Tell me a story", "~Tell me a story about", "=Tell me a story about the sea"]);

    // A second connection of the same session (a language change) hears the next line; the end
    // of the audio makes what was heard final and closes the stream.
    const again = await call("POST", `/voice/sessions/${session.session_id}/stt`, { language: "hi-IN" }, token);
    heard.ws.close();
    const next = await connect(again.data.stt.url);
    next.ws.send(encodeAudioEvent(chunk(true)));
    next.ws.send(encodeAudioEvent(new Uint8Array(0)));
    await next.closed;
    assert.deepEqual(next.messages.at(-1), { type: "transcript", results: [{ text: "Thanks that was lovely", partial: false }] });
  });

  it("lets a speech-to-text address in once, and refuses frames that are not audio events", async () => {
    const { token, bot } = await withBot();
    const session = (await call("POST", "/voice/sessions", { agent_id: bot.id }, token)).data;
    const first = await connect(session.stt.url);
    await assert.rejects(connect(session.stt.url), /403/);
    const forged = new URL(session.stt.url);
    forged.searchParams.set("ticket", "made-up");
    await assert.rejects(connect(forged.href), /403/);

    // The library's codec reads what the page's codec writes, and the other way round.
    const frame = EventStreamCodec.encode({ ":message-type": "event", ":event-type": "SomethingElse" }, new Uint8Array([1, 2]));
    const read = eventCodec.decode(frame);
    assert.equal(read.headers[":event-type"]?.value, "SomethingElse");
    first.ws.send(frame);
    await first.closed;
    assert.deepEqual(first.messages, [{ type: "exception", code: "BadRequestException", message: "only audio events are accepted" }]);
  });

  it("keeps each bot's voice in the settings, removes it with null, and keeps nothing of a refused change", async () => {
    const { token, bot } = await withBot();
    const set = await call("PATCH", "/voice/settings", { voices: { [bot.id]: "arjun" } }, token);
    assert.deepEqual(set.data.voices, { [bot.id]: "arjun" });
    const refused = await call("PATCH", "/voice/settings", { language: "hi-IN", voices: { [bot.id]: "meera", other: "kavya" } }, token);
    assert.deepEqual([refused.status, refused.code], [404, "AGENT_NOT_FOUND"]);
    assert.deepEqual((await call("GET", "/voice/settings", undefined, token)).data, { language: "auto", voices: { [bot.id]: "arjun" } });
    await call("PATCH", "/voice/settings", { voices: { [bot.id]: null } }, token);
    assert.deepEqual((await call("GET", "/voice/settings", undefined, token)).data.voices, {});
  });

  it("refuses a route's calls with a chosen error when a test asks, as many times as asked", async () => {
    const { token } = await withBot();
    const control = await fetch(`${service.url}/__test/route`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ path: "/voice/settings", method: "PATCH", count: 1, fail: { status: 503, code: "SERVICE_UNAVAILABLE" } }),
    });
    assert.equal(control.status, 200);
    const bad = await fetch(`${service.url}/__test/route`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ path: "/x", fail: { status: 200, code: "OK" } }) });
    assert.equal(bad.status, 400);
    const first = await call("PATCH", "/voice/settings", { language: "ta-IN" }, token);
    assert.deepEqual([first.status, first.code], [503, "SERVICE_UNAVAILABLE"]);
    assert.equal((await call("GET", "/voice/settings", undefined, token)).data.language, "auto");
    assert.equal((await call("PATCH", "/voice/settings", { language: "ta-IN" }, token)).data.language, "ta-IN");
  });
});
