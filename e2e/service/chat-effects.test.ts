// The scripted turns that make something do so in the asking user's own workspace, for the bot
// that answers: a new account's bot attaches a file its user can download, writes a page of its
// own, suggests a memory for itself, and opens its tab on the workspace computer (which starts).
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openChatSocket, type ChatSocketProbe, type Frame } from "../lib/chat-socket.ts";
import { apiCall, signUpOn, standInForEachTest } from "../lib/stand-in.ts";
import { SEED_EMAIL, SEED_MEMORY_ID, SEED_MIRA_ID, SEED_PASSWORD } from "./seed.ts";

// Seeded, so a new account works beside the demo account, as in `scripts/run`.
const service = standInForEachTest({ seed: true });
const call = (method: string, path: string, token: string, body?: unknown) => apiCall(service.url, method, path, body, token);

/** A brand-new account with a workspace of its own and one bot in it. */
async function newcomer() {
  const { token } = await signUpOn(service.url, "new@example.test");
  const workspace = (await call("POST", "/organizations", token, { name: "Mine", type: "TEAM" })).data;
  const bot = (await call("POST", "/agents", token, { org_id: workspace.id, name: "Pip" })).data;
  return { token, org: workspace.id as string, bot: bot.id as string };
}

/** Sends a message to the bot and answers the frames of its turn, once the turn is done. */
async function turn(chat: ChatSocketProbe, bot: string, message: string): Promise<Frame[]> {
  const from = chat.frames.length;
  chat.act({ action: "message", agent_id: bot, message });
  const queued = await chat.next((f) => f.type === "queued", from);
  await chat.next((f) => f.type === "done" && f.turn_id === queued.turn_id, from);
  return chat.frames.slice(from).filter((f) => f.turn_id === queued.turn_id);
}

describe("scripted turns in a new account", () => {
  it("attaches a file of the user's chat that downloads with the bytes the bot made", async () => {
    const { token, bot } = await newcomer();
    const chat = await openChatSocket(service.url, token);
    try {
      const frames = await turn(chat, bot, "Send me the file");
      const file = frames.find((f) => f.type === "attachment")?.file;
      assert.equal(file?.name, "report.csv");
      const listed = await call("GET", `/chat/files?agent_id=${bot}`, token);
      assert.deepEqual(listed.data.map((f: { id: string; source: string }) => [f.id, f.source]), [[file.id, "bot"]]);
      const link = await call("GET", `/chat/files/${file.id}/url`, token);
      assert.equal(link.status, 200, JSON.stringify(link));
      const body = await (await fetch(link.data.url)).text();
      assert.match(body, /^month,sum\n/);
      assert.equal(Buffer.byteLength(body), file.size);
    } finally {
      chat.ws.close();
    }
  });

  it("writes a page of the bot, and a second time a new version of the same page", async () => {
    const { token, org, bot } = await newcomer();
    const chat = await openChatSocket(service.url, token);
    try {
      const first = (await turn(chat, bot, "Write a page")).find((f) => f.type === "card")?.card.page;
      assert.equal(first?.action, "created");
      const pages = await call("GET", `/pages?org_id=${org}&agent_id=${bot}`, token);
      assert.deepEqual(pages.data.map((p: { id: string; title: string }) => [p.id, p.title]), [[first.id, "Weekly notes"]]);
      const opened = await call("GET", `/pages/${first.id}`, token);
      assert.equal(opened.status, 200);
      assert.match(opened.data.content, /Notes from our chat with Test/);

      const second = (await turn(chat, bot, "Update the page")).find((f) => f.type === "card")?.card.page;
      assert.deepEqual([second?.id, second?.action], [first.id, "updated"]);
      const again = await call("GET", `/pages/${first.id}`, token);
      assert.deepEqual([again.data.version, again.data.content.match(/Notes from our chat/g)?.length], [2, 2]);
    } finally {
      chat.ws.close();
    }
  });

  it("suggests a memory of the bot answering, which adding saves; it replaces one only of that bot", async () => {
    const demo = (await apiCall(service.url, "POST", "/auth/login", { email: SEED_EMAIL, password: SEED_PASSWORD })).data.access_token as string;
    const { token, bot } = await newcomer();
    const cases = [
      { who: "a new account's bot", token, bot, replaces: null },
      { who: "the demo's Mira", token: demo, bot: SEED_MIRA_ID, replaces: SEED_MEMORY_ID },
    ];
    for (const c of cases) {
      const chat = await openChatSocket(service.url, c.token);
      try {
        const memory = (await turn(chat, c.bot, "Please remember this")).find((f) => f.type === "card")?.card.memory;
        assert.deepEqual([memory?.agent_id, memory?.replaces_id], [c.bot, c.replaces], c.who);
        const added = await call("POST", `/agents/${memory.agent_id}/memory`, c.token, { content: memory.content });
        assert.equal(added.status, 200, `${c.who}: ${JSON.stringify(added)}`);
        // A second suggestion is a card of its own.
        const next = (await turn(chat, c.bot, "remember that too")).find((f) => f.type === "card")?.card.memory;
        assert.notEqual(next?.id, memory.id, c.who);
      } finally {
        chat.ws.close();
      }
    }
  });

  it("starts the workspace computer and opens the bot's own tab, once however often it browses", async () => {
    const { token, org, bot } = await newcomer();
    assert.notEqual((await call("GET", `/computers/${org}`, token)).data.state, "running");
    const chat = await openChatSocket(service.url, token);
    try {
      const frames = await turn(chat, bot, "Please browse the flights");
      assert.equal(frames.find((f) => f.type === "tool_start")?.tab, undefined);
      await turn(chat, bot, "browse again");
      const status = (await call("GET", `/computers/${org}`, token)).data;
      assert.equal(status.state, "running");
      assert.deepEqual(status.tabs.map((t: { owner: string; url: string }) => [t.owner, t.url]), [[bot, "https://flights.example/search"]]);
    } finally {
      chat.ws.close();
    }
  });
});
