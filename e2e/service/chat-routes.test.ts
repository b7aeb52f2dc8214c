// The REST calls the chat screens make, spoken to over plain HTTP: a bot's model, the files of a
// chat, the pages page cards open, and the records the seeded scripted cards point at.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "node:test";
import { apiCall, standInForEachTest, type Answer } from "../lib/stand-in.ts";
import { startService } from "./main.ts";
import { SEED_EMAIL, SEED_PASSWORD } from "./seed.ts";
import type { ChatFileRecord, PageRecord } from "./store.ts";

const service = standInForEachTest();

const api = apiCall;
const call = (method: string, path: string, body?: unknown, token?: string) => api(service.url, method, path, body, token);

function refused(answer: Answer, status: number, code: string) {
  assert.deepEqual({ status: answer.status, code: answer.code }, { status, code }, JSON.stringify(answer.data));
}

async function account(email: string): Promise<{ token: string; id: string }> {
  await call("POST", "/auth/register", { name: "Test Person", email, password: "password-1" });
  const sent = (await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as { data: { code: string } };
  const login = await call("POST", "/auth/verify-otp", { email, code: sent.data.code });
  assert.equal(login.status, 200, JSON.stringify(login));
  return { token: login.data.access_token, id: login.data.user.id };
}

/**
 * A team with a bot made by its owner, a member (who only views the owner's bot) and someone
 * from outside the team.
 */
async function team() {
  const owner = await account("owner@x.io");
  const workspace = (await call("POST", "/organizations", { name: "Team", type: "TEAM" }, owner.token)).data;
  const bot = (await call("POST", "/agents", { org_id: workspace.id, name: "Mira" }, owner.token)).data;
  const member = await account("member@x.io");
  const seat = (await call("POST", `/organizations/${workspace.id}/members`, { email: "member@x.io", role: "MEMBER" }, owner.token)).data;
  assert.equal((await call("POST", `/organizations/invites/${seat.id}/accept`, undefined, member.token)).status, 200);
  const outsider = await account("outsider@x.io");
  return { owner, member, outsider, workspace, bot };
}

const file = (fields: Partial<ChatFileRecord> & Pick<ChatFileRecord, "id" | "agent_id" | "user_id">): ChatFileRecord => ({
  name: `${fields.id}.txt`,
  mime: "text/plain",
  size: 10,
  source: "user",
  expired: false,
  created_at: "2026-01-01T00:00:00.000Z",
  ...fields,
});

const page = (fields: Partial<PageRecord> & Pick<PageRecord, "id" | "org_id" | "agent_id">): PageRecord => ({
  session_id: null,
  title: "Notes",
  content: "# Notes\n\nFirst   line",
  version: 3,
  updated_at: "2026-01-01T00:00:00.000Z",
  updated_by: "bot",
  ...fields,
});

describe("a bot's model", () => {
  it("changes to a model of the list, and only for those who may edit the bot", async () => {
    const { owner, member, outsider, workspace, bot } = await team();
    const changed = await call("PATCH", `/agents/${bot.id}`, { model: "atlas-4" }, owner.token);
    assert.equal(changed.data.model, "atlas-4");
    const listed = (await call("GET", `/agents?org_id=${workspace.id}`, undefined, owner.token)).data;
    assert.equal(listed[0].model, "atlas-4");
    assert.equal((await call("PATCH", `/agents/${bot.id}`, { model: "auto" }, owner.token)).data.model, "auto");

    const cases: Array<[string, string, unknown, string | undefined, number, string]> = [
      ["a model not in the list", bot.id, { model: "gpt-nothing" }, owner.token, 400, "VALIDATION_ERROR"],
      ["a model that is not text", bot.id, { model: 4 }, owner.token, 400, "INVALID_REQUEST_BODY"],
      ["a viewer", bot.id, { model: "atlas-4" }, member.token, 403, "FORBIDDEN"],
      ["someone outside the workspace", bot.id, { model: "atlas-4" }, outsider.token, 404, "AGENT_NOT_FOUND"],
      ["an unknown bot", "no-such-bot", { model: "atlas-4" }, owner.token, 404, "AGENT_NOT_FOUND"],
      ["no login", bot.id, { model: "atlas-4" }, undefined, 401, "UNAUTHORIZED"],
    ];
    for (const [what, id, body, token, status, code] of cases) {
      const answer = await call("PATCH", `/agents/${id}`, body, token);
      assert.deepEqual([what, answer.status, answer.code], [what, status, code]);
    }
    assert.equal(service.store.agents.get(bot.id)?.model, "auto", "no refused change was kept");
  });
});

describe("the files of a chat", () => {
  it("lists the caller's own files with the bot, newest first, and deletes only those", async () => {
    const { owner, member, outsider, bot } = await team();
    const files = service.store.files;
    files.set("f-old", file({ id: "f-old", agent_id: bot.id, user_id: owner.id, created_at: "2026-01-01T00:00:00.000Z" }));
    files.set("f-new", file({ id: "f-new", agent_id: bot.id, user_id: owner.id, source: "bot", created_at: "2026-02-01T00:00:00.000Z" }));
    files.set("f-member", file({ id: "f-member", agent_id: bot.id, user_id: member.id }));

    const mine = await call("GET", `/chat/files?agent_id=${bot.id}`, undefined, owner.token);
    assert.deepEqual(mine.data.map((entry: any) => [entry.id, entry.source]), [["f-new", "bot"], ["f-old", "user"]]);
    assert.deepEqual(Object.keys(mine.data[0]).sort(), ["created_at", "expired", "id", "mime", "name", "size", "source"]);
    assert.deepEqual((await call("GET", `/chat/files?agent_id=${bot.id}`, undefined, member.token)).data.map((entry: any) => entry.id), ["f-member"]);

    refused(await call("GET", `/chat/files?agent_id=${bot.id}`, undefined, outsider.token), 404, "AGENT_NOT_FOUND");
    refused(await call("GET", "/chat/files?agent_id=no-such-bot", undefined, owner.token), 404, "AGENT_NOT_FOUND");
    refused(await call("GET", "/chat/files?agent_id=", undefined, owner.token), 400, "INVALID_REQUEST");
    refused(await call("GET", "/chat/files?routine_id=r-1", undefined, owner.token), 404, "NOT_FOUND");
    refused(await call("GET", `/chat/files?agent_id=${bot.id}`), 401, "UNAUTHORIZED");

    // Someone else's file, even in a chat with the same bot, is not there for the caller.
    refused(await call("DELETE", "/chat/files/f-member", undefined, owner.token), 404, "NOT_FOUND");
    refused(await call("DELETE", "/chat/files/f-old", undefined, outsider.token), 404, "NOT_FOUND");
    refused(await call("DELETE", "/chat/files/no-such-file", undefined, owner.token), 404, "NOT_FOUND");
    assert.equal((await call("DELETE", "/chat/files/f-old", undefined, owner.token)).status, 200);
    assert.deepEqual([...files.keys()].sort(), ["f-member", "f-new"]);

    // Removing the bot takes its files with it.
    assert.equal((await call("DELETE", `/agents/${bot.id}`, undefined, owner.token)).status, 200);
    assert.equal(files.size, 0);
  });
});

describe("pages", () => {
  it("reads a page for every member who can reach its bot, and no one else", async () => {
    const { owner, member, outsider, workspace, bot } = await team();
    service.store.pages.set("p-1", page({ id: "p-1", org_id: workspace.id, agent_id: bot.id }));

    const read = await call("GET", "/pages/p-1", undefined, member.token);
    assert.equal(read.status, 200);
    assert.deepEqual(
      { id: read.data.id, title: read.data.title, version: read.data.version, agent_id: read.data.agent_id, org_id: read.data.org_id },
      { id: "p-1", title: "Notes", version: 3, agent_id: bot.id, org_id: undefined },
    );
    refused(await call("GET", "/pages/p-1", undefined, outsider.token), 404, "PAGE_NOT_FOUND");
    refused(await call("GET", "/pages/no-such-page", undefined, owner.token), 404, "PAGE_NOT_FOUND");
    refused(await call("GET", "/pages/p-1"), 401, "UNAUTHORIZED");
  });

  it("saves only on the version it was based on, and only for editors", async () => {
    const { owner, member, workspace, bot } = await team();
    service.store.pages.set("p-1", page({ id: "p-1", org_id: workspace.id, agent_id: bot.id }));
    const body = { version: 3, title: "Notes, edited", content: "Second line" };

    refused(await call("PATCH", "/pages/p-1", body, member.token), 403, "FORBIDDEN");
    refused(await call("PATCH", "/pages/p-1", { ...body, version: 2 }, owner.token), 409, "PAGE_CONFLICT");
    refused(await call("PATCH", "/pages/p-1", { title: "x", content: "y" }, owner.token), 400, "INVALID_REQUEST_BODY");
    refused(await call("PATCH", "/pages/no-such-page", body, owner.token), 404, "PAGE_NOT_FOUND");
    assert.equal(service.store.pages.get("p-1")?.version, 3, "no refused save changed the page");

    const saved = await call("PATCH", "/pages/p-1", body, owner.token);
    assert.deepEqual([saved.data.version, saved.data.title, saved.data.updated_by], [4, "Notes, edited", owner.id]);
    refused(await call("PATCH", "/pages/p-1", body, owner.token), 409, "PAGE_CONFLICT");

    refused(await call("DELETE", "/pages/p-1", undefined, member.token), 403, "FORBIDDEN");
    assert.equal((await call("DELETE", "/pages/p-1", undefined, owner.token)).status, 200);
    refused(await call("GET", "/pages/p-1", undefined, owner.token), 404, "PAGE_NOT_FOUND");
  });

  it("lists a workspace's pages, by bot when asked, with a snippet", async () => {
    const { owner, outsider, workspace, bot } = await team();
    const other = (await call("POST", "/agents", { org_id: workspace.id, name: "Otto" }, owner.token)).data;
    service.store.pages.set("p-1", page({ id: "p-1", org_id: workspace.id, agent_id: bot.id, updated_at: "2026-01-01T00:00:00.000Z" }));
    service.store.pages.set("p-2", page({ id: "p-2", org_id: workspace.id, agent_id: other.id, updated_at: "2026-03-01T00:00:00.000Z" }));

    const all = (await call("GET", `/pages?org_id=${workspace.id}`, undefined, owner.token)).data;
    assert.deepEqual(all.map((entry: any) => entry.id), ["p-2", "p-1"]);
    assert.equal(all[0].snippet, "# Notes First line");
    const mira = (await call("GET", `/pages?org_id=${workspace.id}&agent_id=${bot.id}`, undefined, owner.token)).data;
    assert.deepEqual(mira.map((entry: any) => entry.id), ["p-1"]);
    refused(await call("GET", `/pages?org_id=${workspace.id}`, undefined, outsider.token), 403, "FORBIDDEN");
    refused(await call("GET", "/pages?org_id=no-such-workspace", undefined, owner.token), 404, "NOT_FOUND");
    refused(await call("GET", "/pages", undefined, owner.token), 400, "INVALID_REQUEST");
  });
});

describe("the seeded records the scripted cards point at", () => {
  const turns = JSON.parse(readFileSync(new URL("./chat/turns.json", import.meta.url), "utf8")) as Record<
    string,
    { frames: Array<Record<string, any>> }
  >;
  const cardOf = (script: string) => turns[script]?.frames.find((frame) => frame.type === "card")?.card;
  const attachmentOf = (script: string) => turns[script]?.frames.find((frame) => frame.type === "attachment")?.file;

  it("lets the seeded user act on them through the REST routes", async () => {
    const seeded = await startService({ port: 0, testMode: true, seed: true });
    try {
      const login = await api(seeded.url, "POST", "/auth/login", { email: SEED_EMAIL, password: SEED_PASSWORD });
      const token = login.data.access_token as string;
      const memory = cardOf("memory").memory;
      assert.equal(seeded.store.agents.get(memory.agent_id)?.name, "Mira");

      // Accepting the suggestion replaces the memory it names.
      const replaced = await api(seeded.url, "PATCH", `/memory/${memory.replaces_id}`, { content: memory.content }, token);
      assert.equal(replaced.status, 200, JSON.stringify(replaced));
      const kept = (await api(seeded.url, "GET", `/agents/${memory.agent_id}/memory`, undefined, token)).data;
      assert.deepEqual(kept.map((item: any) => item.content), [memory.content]);

      const pageCard = cardOf("card").page;
      const opened = await api(seeded.url, "GET", `/pages/${pageCard.id}`, undefined, token);
      assert.deepEqual([opened.status, opened.data.title], [200, pageCard.title]);

      const attached = attachmentOf("attachment");
      const listed = (await api(seeded.url, "GET", `/chat/files?agent_id=${memory.agent_id}`, undefined, token)).data;
      assert.deepEqual(listed.map((entry: any) => [entry.id, entry.name]), [[attached.id, attached.name]]);
    } finally {
      await seeded.close();
    }
  });
});
