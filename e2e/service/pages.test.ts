// The pages routes over plain HTTP and the chat socket: who reads, saves, lists and removes
// pages, and on which version; every change reaches the workspace's
// followers as a `page_changed` frame with what changed, the page as saved and its bot; a bot's
// save (the test control) moves the version on, so a user's save based on the older one is
// refused; bots and pages of another workspace stay out of reach.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openChatSocket, type Frame } from "../lib/chat-socket.ts";
import { apiCall, standInForEachTest, teamOn, type Answer } from "../lib/stand-in.ts";
import type { PageRecord } from "./store.ts";

const service = standInForEachTest();
const call = (method: string, path: string, body?: unknown, token?: string) => apiCall(service.url, method, path, body, token);

function refused(answer: Answer, status: number, code: string) {
  assert.deepEqual({ status: answer.status, code: answer.code }, { status, code }, JSON.stringify(answer.data));
}

async function control(path: string, body: unknown): Promise<{ status: number; data: any; error?: { code: string; message: string } }> {
  const response = await fetch(`${service.url}/__test/pages/${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  const payload = (await response.json()) as { data?: unknown; error?: { code: string; message: string } };
  return { status: response.status, data: payload.data, error: payload.error };
}

/** A team (see teamOn), and a second workspace of the owner with a bot of its own. */
async function teams() {
  const found = await teamOn(service.url);
  const elsewhere = (await call("POST", "/organizations", { name: "Side", type: "TEAM" }, found.owner.token)).data;
  const otherBot = (await call("POST", "/agents", { org_id: elsewhere.id, name: "Otto" }, found.owner.token)).data;
  return { ...found, elsewhere, otherBot };
}

const page = (fields: Partial<PageRecord> & Pick<PageRecord, "id" | "org_id" | "agent_id">): PageRecord => ({
  session_id: null,
  title: "Notes",
  content: "# Notes\n\nFirst   line",
  version: 3,
  updated_at: "2026-01-01T00:00:00.000Z",
  updated_by: "bot",
  ...fields,
});

describe("pages", () => {
  it("reads a page for every member who can reach its bot, and no one else", async () => {
    const { owner, member, outsider, workspace, bot } = await teams();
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
    const { owner, member, workspace, bot } = await teams();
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
    const { owner, outsider, workspace, bot } = await teams();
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

describe("pages and their frames", () => {
  it("tells every follower of the workspace what changed, with the page and its bot", async () => {
    const { owner, member, workspace, bot } = await teams();
    const [mine, theirs] = await Promise.all([openChatSocket(service.url, owner.token), openChatSocket(service.url, member.token)]);
    try {
      for (const socket of [mine, theirs]) {
        socket.act({ action: "subscribe", org_id: workspace.id });
        await socket.next((f) => f.type === "subscribed");
      }
      const pageFrame = (socket: typeof mine, change: string, from = 0) => socket.next((f: Frame) => f.type === "page_changed" && f.change === change, from);

      const made = (await call("POST", "/pages", { agent_id: bot.id, title: "Plan", content: "- [ ] one" }, owner.token)).data;
      const created = await pageFrame(theirs, "created");
      assert.deepEqual(
        { org: created.org_id, id: created.page_id, agent: created.agent_id, version: created.page?.version, content: created.page?.content, hidden: created.page?.org_id },
        { org: workspace.id, id: made.id, agent: bot.id, version: 1, content: "- [ ] one", hidden: undefined },
      );

      const saved = await call("PATCH", `/pages/${made.id}`, { version: 1, title: "", content: "- [x] one" }, owner.token);
      assert.deepEqual([saved.status, saved.data.version, saved.data.title], [200, 2, ""], "a cleared title is saved");
      const updated = await pageFrame(mine, "updated");
      assert.deepEqual([updated.page.version, updated.page.updated_by, updated.agent_id], [2, owner.id, bot.id]);

      // The bot writes: the version moves on and the frame names the bot as the writer.
      const edit = await control("bot-edit", { page_id: made.id, append: "\n- [ ] two" });
      assert.equal(edit.status, 200, JSON.stringify(edit));
      const byBot = await pageFrame(theirs, "updated", theirs.frames.indexOf(await pageFrame(theirs, "updated")) + 1);
      assert.deepEqual([byBot.page.version, byBot.page.updated_by, byBot.page.content], [3, "bot", "- [x] one\n- [ ] two"]);

      assert.equal((await call("DELETE", `/pages/${made.id}`, undefined, owner.token)).status, 200);
      const gone = await pageFrame(theirs, "deleted");
      assert.deepEqual([gone.page_id, gone.agent_id, gone.page], [made.id, bot.id, undefined]);
    } finally {
      mine.ws.close();
      theirs.ws.close();
    }
  });

  it("refuses a save based on a version the bot has written over, and changes nothing", async () => {
    const { owner, workspace, bot } = await teams();
    const made = (await call("POST", "/pages", { agent_id: bot.id, title: "Plan", content: "mine" }, owner.token)).data;
    assert.equal((await control("bot-edit", { page_id: made.id, content: "the bot's" })).status, 200);
    refused(await call("PATCH", `/pages/${made.id}`, { version: 1, title: "Plan", content: "mine, more" }, owner.token), 409, "PAGE_CONFLICT");
    const read = (await call("GET", `/pages/${made.id}`, undefined, owner.token)).data;
    assert.deepEqual([read.version, read.content, read.updated_by], [2, "the bot's", "bot"]);
    // Saving over the newest version is what "Keep mine" does.
    const over = await call("PATCH", `/pages/${made.id}`, { version: 2, title: "Plan", content: "mine, more" }, owner.token);
    assert.deepEqual([over.status, over.data.version], [200, 3]);
    const listed = (await call("GET", `/pages?org_id=${workspace.id}&agent_id=${bot.id}`, undefined, owner.token)).data;
    assert.deepEqual(listed.map((p: any) => [p.id, p.version, p.snippet]), [[made.id, 3, "mine, more"]]);
  });

  it("keeps bots and pages to their own workspace", async () => {
    const { owner, member, workspace, bot, otherBot } = await teams();
    refused(await call("GET", `/pages?org_id=${workspace.id}&agent_id=${otherBot.id}`, undefined, owner.token), 404, "AGENT_NOT_FOUND");
    refused(await call("GET", `/pages?org_id=${workspace.id}&agent_id=${otherBot.id}`, undefined, member.token), 404, "AGENT_NOT_FOUND");
    refused(await call("POST", "/pages", { org_id: workspace.id, agent_id: otherBot.id, title: "x" }, owner.token), 404, "AGENT_NOT_FOUND");
    refused(await call("POST", "/pages", { agent_id: bot.id, title: "x" }, member.token), 403, "FORBIDDEN");
    refused(await call("POST", "/pages", { title: "x" }, owner.token), 400, "INVALID_REQUEST_BODY");
    refused(await call("POST", "/pages", { agent_id: bot.id, title: "x".repeat(201) }, owner.token), 400, "VALIDATION_ERROR");
    refused(await call("POST", "/pages", { agent_id: bot.id }), 401, "UNAUTHORIZED");
    // A bot's page stays with the bot's workspace, even when made by a member of both.
    const made = (await call("POST", "/pages", { agent_id: otherBot.id, title: "Side plan" }, owner.token)).data;
    refused(await call("GET", `/pages/${made.id}`, undefined, member.token), 404, "PAGE_NOT_FOUND");
    assert.deepEqual((await call("GET", `/pages?org_id=${workspace.id}`, undefined, owner.token)).data, []);
  });

  it("lets the test control write only real pages of bots, within the limits", async () => {
    const { owner, bot } = await teams();
    const made = (await call("POST", "/pages", { agent_id: bot.id, title: "Plan", content: "a" }, owner.token)).data;
    for (const [body, problem] of [
      [{ page_id: "no-such-page", content: "x" }, /no such page/],
      [{ page_id: made.id, content: 5 }, /content must be text/],
      [{ page_id: made.id, append: "x".repeat(200_000) }, /at most 200000/],
      [{ page_id: made.id, version: 7, content: "stale" }, /PAGE_CONFLICT/],
    ] as const) {
      const answer = await control("bot-edit", body);
      assert.equal(answer.status, 400, JSON.stringify(body));
      assert.match(answer.error?.message ?? "", problem);
    }
    assert.equal((await call("GET", `/pages/${made.id}`, undefined, owner.token)).data.version, 1, "no refused edit changed the page");
    const byBot = await control("bot-create", { agent_id: bot.id, title: "Report", content: "# Report" });
    assert.deepEqual([byBot.status, byBot.data.updated_by, byBot.data.agent_id], [200, "bot", bot.id]);
    assert.equal((await control("bot-create", { agent_id: "no-such-bot" })).status, 400);
  });
});
