// The direct-upload road over plain HTTP: an upload slot from the API, the PUT to the storage
// origin (with the browser's CORS preflight), the completion check, and download addresses.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { apiCall, standInForEachTest } from "../lib/stand-in.ts";
import { startService } from "./main.ts";
import { SEED_EMAIL, SEED_FILE_ID, SEED_PASSWORD, seededFiles } from "./seed.ts";

const service = standInForEachTest();

const api = apiCall;
const call = (method: string, path: string, body?: unknown, token?: string) => api(service.url, method, path, body, token);

async function account(email: string): Promise<string> {
  await call("POST", "/auth/register", { name: "Test Person", email, password: "password-1" });
  const sent = (await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as { data: { code: string } };
  return (await call("POST", "/auth/verify-otp", { email, code: sent.data.code })).data.access_token;
}

async function withBot() {
  const token = await account("owner@x.io");
  const workspace = (await call("POST", "/organizations", { name: "Team", type: "TEAM" }, token)).data;
  const bot = (await call("POST", "/agents", { org_id: workspace.id, name: "Mira" }, token)).data;
  return { token, bot };
}

const put = (url: string, body: string, type?: string, origin?: string) =>
  fetch(url, { method: "PUT", body, headers: { ...(type ? { "Content-Type": type } : {}), ...(origin ? { Origin: origin } : {}) } });

describe("direct upload", () => {
  it("hands out a slot on another origin, takes the PUT, and completes to a chat file", async () => {
    const { token, bot } = await withBot();
    const slot = await call("POST", "/chat/files", { agent_id: bot.id, name: "notes.txt", mime: "text/plain", size: 5 }, token);
    assert.equal(slot.status, 200, JSON.stringify(slot));
    const uploadUrl = new URL(slot.data.upload_url);
    assert.notEqual(uploadUrl.origin, new URL(service.url).origin);
    assert.deepEqual(slot.data.headers, { "Content-Type": "text/plain" });

    const page = new URL(service.url).origin.replace("127.0.0.1", "localhost");
    const preflight = await fetch(uploadUrl, { method: "OPTIONS", headers: { Origin: page, "Access-Control-Request-Method": "PUT" } });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get("access-control-allow-origin"), page);
    assert.match(preflight.headers.get("access-control-allow-methods") ?? "", /PUT/);
    const stranger = await fetch(uploadUrl, { method: "OPTIONS", headers: { Origin: "https://evil.example" } });
    assert.equal(stranger.headers.get("access-control-allow-origin"), null);

    const early = await call("POST", `/chat/files/${slot.data.file.id}/complete`, undefined, token);
    assert.deepEqual([early.status, early.code], [409, "FILE_NOT_UPLOADED"]);
    const sent = await put(slot.data.upload_url, "hello", "text/plain", page);
    assert.equal(sent.status, 200);
    assert.equal(sent.headers.get("access-control-allow-origin"), page);

    const done = await call("POST", `/chat/files/${slot.data.file.id}/complete`, undefined, token);
    assert.equal(done.status, 200, JSON.stringify(done));
    assert.deepEqual({ id: done.data.id, name: done.data.name, mime: done.data.mime, size: done.data.size, source: done.data.source }, { id: slot.data.file.id, name: "notes.txt", mime: "text/plain", size: 5, source: "user" });
    assert.equal(done.data.user_id, undefined);
    const listed = await call("GET", `/chat/files?agent_id=${bot.id}`, undefined, token);
    assert.deepEqual(listed.data.map((f: { id: string }) => f.id), [slot.data.file.id]);

    const again = await call("POST", `/chat/files/${slot.data.file.id}/complete`, undefined, token);
    assert.deepEqual([again.status, again.code], [404, "NOT_FOUND"]);

    for (const disposition of ["inline", "attachment"]) {
      const link = await call("GET", `/chat/files/${slot.data.file.id}/url?disposition=${disposition}`, undefined, token);
      const download = await fetch(link.data.url, { headers: { Origin: page } });
      assert.equal(download.status, 200);
      assert.equal(await download.text(), "hello");
      assert.equal(download.headers.get("content-type"), "text/plain");
      assert.match(download.headers.get("content-disposition") ?? "", new RegExp(`^${disposition}; filename="notes.txt"`));
      assert.equal(download.headers.get("access-control-allow-origin"), page);
    }
  });

  it("refuses what does not match the slot: another type, a longer body, a shorter body", async () => {
    const { token, bot } = await withBot();
    const start = async () => (await call("POST", "/chat/files", { agent_id: bot.id, name: "a.png", mime: "image/png", size: 4 }, token)).data;
    const wrongType = await start();
    assert.equal((await put(wrongType.upload_url, "abcd", "text/html")).status, 403);
    const longer = await start();
    assert.equal((await put(longer.upload_url, "abcdef", "image/png")).status, 413);
    const shorter = await start();
    assert.equal((await put(shorter.upload_url, "ab", "image/png")).status, 200);
    const mismatch = await call("POST", `/chat/files/${shorter.file.id}/complete`, undefined, token);
    assert.deepEqual([mismatch.status, mismatch.code], [400, "FILE_UPLOAD_MISMATCH"]);
    assert.equal((await put(`${new URL(shorter.upload_url).origin}/uploads/not-a-slot`, "abcd", "image/png")).status, 403);
  });

  it("checks the login, the bot, the fields and the size limit", async () => {
    const { token, bot } = await withBot();
    const other = await account("other@x.io");
    const body = { agent_id: bot.id, name: "a.txt", mime: "text/plain", size: 5 };
    const cases: [string, unknown, string | undefined, number, string][] = [
      ["no login", body, undefined, 401, "UNAUTHORIZED"],
      ["someone else's bot", body, other, 404, "AGENT_NOT_FOUND"],
      ["no name", { ...body, name: "" }, token, 400, "INVALID_REQUEST_BODY"],
      ["a size that is no number", { ...body, size: "5" }, token, 400, "INVALID_REQUEST_BODY"],
      ["an empty file", { ...body, size: 0 }, token, 400, "FILE_EMPTY"],
      ["a file over 25 MB", { ...body, size: 26_214_401 }, token, 413, "FILE_TOO_LARGE"],
    ];
    for (const [label, sent, who, status, code] of cases) {
      const answer = await call("POST", "/chat/files", sent, who);
      assert.deepEqual([answer.status, answer.code], [status, code], label);
    }
    const slot = (await call("POST", "/chat/files", body, token)).data;
    await put(slot.upload_url, "hello", "text/plain");
    const stolen = await call("POST", `/chat/files/${slot.file.id}/complete`, undefined, other);
    assert.deepEqual([stolen.status, stolen.code], [404, "NOT_FOUND"]);
    await call("POST", `/chat/files/${slot.file.id}/complete`, undefined, token);
    const link = await call("GET", `/chat/files/${slot.file.id}/url`, undefined, other);
    assert.deepEqual([link.status, link.code], [404, "NOT_FOUND"]);
    const badDisposition = await call("GET", `/chat/files/${slot.file.id}/url?disposition=evil`, undefined, token);
    assert.equal(badDisposition.status, 400);
    assert.equal((await fetch(`${new URL(slot.upload_url).origin}/downloads/not-a-link`)).status, 403);
  });
});

describe("seeded files", () => {
  it("have contents of their stated size and type behind their download addresses", async () => {
    const seeded = await startService({ port: 0, testMode: true, seed: true });
    try {
      const login = await api(seeded.url, "POST", "/auth/login", { email: SEED_EMAIL, password: SEED_PASSWORD });
      const token = login.data.access_token as string;
      const files = seededFiles();
      assert.deepEqual(new Set(files.map((file) => file.id)).size, files.length, "two seeded files share an id");
      for (const file of files) {
        const record = seeded.store.files.get(file.id)!;
        assert.equal(record.agent_id, file.agentId, file.name);
        const listed = await api(seeded.url, "GET", `/chat/files?agent_id=${file.agentId}`, undefined, token);
        assert.ok(listed.data.some((entry: { id: string }) => entry.id === file.id), `${file.name} is not listed in its chat`);
        for (const disposition of ["inline", "attachment"]) {
          const link = await api(seeded.url, "GET", `/chat/files/${file.id}/url?disposition=${disposition}`, undefined, token);
          assert.equal(link.status, 200, `${file.name}: ${JSON.stringify(link)}`);
          const download = await fetch(link.data.url);
          const bytes = Buffer.from(await download.arrayBuffer());
          assert.equal(download.status, 200, file.name);
          assert.equal(download.headers.get("content-type"), file.mime, file.name);
          assert.match(download.headers.get("content-disposition") ?? "", new RegExp(`^${disposition}; filename="${file.name}"`));
          assert.equal(bytes.length, record.size, file.name);
          assert.ok(bytes.equals(file.content), file.name);
        }
      }
      const report = await api(seeded.url, "GET", `/chat/files/${SEED_FILE_ID}/url`, undefined, token);
      assert.match(Buffer.from(await (await fetch(report.data.url)).arrayBuffer()).toString(), /"Jan, 2026"/);
      // A removed seeded file's link is gone with it.
      await api(seeded.url, "DELETE", `/chat/files/${SEED_FILE_ID}`, undefined, token);
      const gone = await api(seeded.url, "GET", `/chat/files/${SEED_FILE_ID}/url`, undefined, token);
      assert.equal(gone.status, 404);
    } finally {
      await seeded.close();
    }
  });
});
