// The REST calls the chat screens make, spoken to over plain HTTP: a bot's model, the files of a
// chat, and the records the seeded scripted cards point at (pages: pages.test.ts).
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openChatSocket } from "../lib/chat-socket.ts";
import { apiCall, standInForEachTest, teamOn, type Answer } from "../lib/stand-in.ts";
import { startService } from "./main.ts";
import { SEED_EMAIL, SEED_MEMORY_ID, SEED_MIRA_ID, SEED_PAGE_ID, SEED_PASSWORD } from "./seed.ts";
import type { ChatFileRecord } from "./store.ts";

const service = standInForEachTest();

const api = apiCall;
const call = (method: string, path: string, body?: unknown, token?: string) => api(service.url, method, path, body, token);

function refused(answer: Answer, status: number, code: string) {
  assert.deepEqual({ status: answer.status, code: answer.code }, { status, code }, JSON.stringify(answer.data));
}

const team = () => teamOn(service.url);

const file = (fields: Partial<ChatFileRecord> & Pick<ChatFileRecord, "id" | "agent_id" | "user_id">): ChatFileRecord => ({
  name: `${fields.id}.txt`,
  mime: "text/plain",
  size: 10,
  source: "user",
  expired: false,
  created_at: "2026-01-01T00:00:00.000Z",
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

describe("the scripted cards in the demo account", () => {
  it("replace the demo's own memory and write on the demo's own page", async () => {
    const seeded = await startService({ port: 0, testMode: true, seed: true });
    const login = await api(seeded.url, "POST", "/auth/login", { email: SEED_EMAIL, password: SEED_PASSWORD });
    const token = login.data.access_token as string;
    const chat = await openChatSocket(seeded.url, token);
    try {
      const cardOf = async (message: string) => {
        const from = chat.frames.length;
        chat.act({ action: "message", agent_id: SEED_MIRA_ID, message });
        return (await chat.next((f) => f.type === "card", from)).card;
      };
      const memory = (await cardOf("Please remember this")).memory;
      assert.deepEqual([memory.agent_id, memory.replaces_id], [SEED_MIRA_ID, SEED_MEMORY_ID]);
      // Accepting the suggestion replaces the memory it names.
      const replaced = await api(seeded.url, "PATCH", `/memory/${memory.replaces_id}`, { content: memory.content }, token);
      assert.equal(replaced.status, 200, JSON.stringify(replaced));
      const kept = (await api(seeded.url, "GET", `/agents/${SEED_MIRA_ID}/memory`, undefined, token)).data;
      assert.deepEqual(kept.map((item: any) => item.content), ["Dana likes summaries in three bullet points."]);

      const pageCard = (await cardOf("write the page")).page;
      assert.deepEqual([pageCard.id, pageCard.action], [SEED_PAGE_ID, "updated"]);
      const opened = await api(seeded.url, "GET", `/pages/${pageCard.id}`, undefined, token);
      assert.match(opened.data.content, /^# Weekly notes\n\n- Ship the report\n- Check the numbers with Otto\n- Notes from our chat with Dana$/);
    } finally {
      chat.ws.close();
      await seeded.close();
    }
  });
});
