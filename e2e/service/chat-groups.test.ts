// Group chats on the chat socket: the bots answer one after another, each turn opened by a
// `group_turn` frame; the group's other people see the message and the answers; only people of
// the group reach its chat. Also: a bot's turn keeps to the optional tools it has switched on.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { groupResponders, scriptForBot } from "./chat/index.ts";
import { openChatSocket, type ChatSocketProbe, type Frame } from "../lib/chat-socket.ts";
import { startService, type RunningService } from "./main.ts";
import type { Agent, GroupRecord } from "./store.ts";

let service: RunningService;
let owner = "";
let colleague = "";
let outsider = "";
let bots: Agent[] = [];
let group: GroupRecord;

before(async () => {
  service = await startService({ port: 0, testMode: true, seed: false });
  const store = service.store;
  const user = store.createUser({ email: "groups@example.test", first_name: "Gia", last_name: "Owner", password: "x" });
  const other = store.createUser({ email: "colleague@example.test", first_name: "Cole", last_name: "", password: "x" });
  const third = store.createUser({ email: "outside@example.test", first_name: "Ola", last_name: "", password: "x" });
  const workspace = store.createWorkspace(user, "Groups", "TEAM");
  for (const person of [other, third]) store.addMember(workspace.id, { user_id: person.id, email: person.email, role: "MEMBER", status: "ACTIVE" });
  bots = ["Mira", "Otto", "Juno"].map((name, index) => store.createAgent(workspace.id, user, { name, title: ["Writer", "Analyst", "Designer"][index]! }));
  group = {
    id: "group-1",
    org_id: workspace.id,
    name: "Launch team",
    reply_mode: "AUTO",
    lead_bot_id: bots[0]!.id,
    bot_ids: bots.map((b) => b.id),
    user_ids: [user.id, other.id],
    created_by: user.id,
    created_at: store.iso(),
  };
  store.groups.set(group.id, group);
  owner = store.issueLogin(user).access_token;
  colleague = store.issueLogin(other).access_token;
  outsider = store.issueLogin(third).access_token;
});
after(async () => {
  await service.close();
});

async function withSockets(tokens: string[], run: (...chats: ChatSocketProbe[]) => Promise<void>) {
  const chats = await Promise.all(tokens.map((token) => openChatSocket(service.url, token)));
  try {
    await run(...chats);
  } finally {
    for (const chat of chats) chat.ws.close();
  }
}

const spoken = (frames: Frame[], turn: unknown) => frames.filter((f) => f.type === "delta" && f.turn_id === turn).map((f) => f.text).join("");

describe("who answers in a group", () => {
  const crew = [
    { id: "a", name: "Mira", title: "Writer" },
    { id: "b", name: "Otto", title: "Data analyst" },
    { id: "c", name: "Mirabel", title: "Designer" },
  ];
  const cases = [
    ["mentions in the order written", "AUTO", "@Otto and then @Mira, please", ["b", "a"]],
    ["a longer name is its own mention", "AUTO", "@Mirabel what do you think?", ["c"]],
    ["a mention counts once", "LEAD", "@Otto, @Otto!", ["b"]],
    ["the lead without a mention", "LEAD", "What now?", ["c"]],
    ["the bot whose title fits", "AUTO", "Any data on this?", ["b"]],
    ["the first bot when nothing fits", "AUTO", "Hello there", ["a"]],
  ] as const;
  for (const [name, mode, text, expected] of cases) {
    it(name, () => assert.deepEqual(groupResponders(crew, { reply_mode: mode, lead_bot_id: "c" }, text).map((b) => b.id), expected));
  }
});

describe("group turns on the socket", () => {
  it("lets the mentioned bots answer in turn, and the group's other person sees it all", async () => {
    await withSockets([owner, colleague], async (mine, theirs) => {
      for (const chat of [mine, theirs]) {
        chat.act({ action: "open", group_id: group.id });
        await chat.next((f) => f.type === "session" && f.group_id === group.id);
      }
      mine.act({ action: "message", group_id: group.id, message: "@Juno and @Otto, ideas for the launch?" });
      const queued = await mine.next((f) => f.type === "queued");
      assert.equal(queued.group_id, group.id);

      const mirrored = await theirs.next((f) => f.type === "user_message");
      assert.deepEqual([mirrored.group_id, mirrored.text, mirrored.from_user?.name], [group.id, "@Juno and @Otto, ideas for the launch?", "Gia Owner"]);

      const [juno, otto] = [bots[2]!, bots[1]!];
      const turns: string[] = [];
      let from = 0;
      for (const bot of [juno, otto]) {
        const opened = await theirs.next((f) => f.type === "group_turn" && f.bot?.id === bot.id, from);
        const done = await theirs.next((f) => f.type === "done" && f.turn_id === opened.turn_id, from);
        from = theirs.frames.indexOf(done) + 1;
        turns.push(opened.turn_id);
      }
      assert.notEqual(turns[0], turns[1]);
      // The second bot starts only after the first is done; every frame names the group.
      const second = theirs.frames.findIndex((f) => f.type === "group_turn" && f.turn_id === turns[1]);
      const firstDone = theirs.frames.findIndex((f) => f.type === "done" && f.turn_id === turns[0]);
      assert.ok(firstDone < second);
      assert.ok(theirs.frames.filter((f) => f.turn_id).every((f) => f.group_id === group.id));
      assert.equal(spoken(mine.frames, turns[1]), "Hello, I am on it. Here is the answer.");

      // Re-opening tells the kept history: the message and both answers, each by its bot.
      mine.act({ action: "open", group_id: group.id });
      const session = await mine.next((f) => f.type === "session" && f.messages.length === 3);
      assert.deepEqual(
        session.messages.map((m: Frame) => [m.sender_type, m.agent_id ?? m.from_user?.id]),
        [["USER", mirrored.from_user.id], ["AGENT", juno.id], ["AGENT", otto.id]],
      );
    });
  });

  it("refuses the group's chat to a member of the workspace who is not in the group", async () => {
    await withSockets([outsider], async (chat) => {
      chat.act({ action: "message", group_id: group.id, message: "Hi" });
      const refused = await chat.next((f) => f.type === "error");
      assert.deepEqual([refused.code, refused.message, refused.group_id], ["NOT_FOUND", "That chat was not found.", group.id]);
      assert.equal(chat.frames.some((f) => f.type === "queued"), false);
    });
  });
});

describe("tools in a turn", () => {
  it("a script that uses an optional tool that is off becomes a refusal", () => {
    const frames = [{ type: "queued" }, { type: "tool_start", tool: "image_generation" }, { type: "done" }];
    assert.deepEqual(scriptForBot(frames, ["image_generation"]), frames);
    assert.match(JSON.stringify(scriptForBot(frames, ["code_runner"])), /Images is switched off for me/);
    // A system tool is always there.
    const search = [{ type: "tool_start", tool: "web_search" }];
    assert.deepEqual(scriptForBot(search, []), search);
  });

  it("the bot's next turn follows the tool switch", async () => {
    const mira = bots[0]!;
    const put = (keys: string[]) =>
      fetch(`${service.url}/api/v1/agents/${mira.id}/tools`, { method: "PUT", headers: { authorization: `Bearer ${owner}`, "content-type": "application/json" }, body: JSON.stringify({ tool_keys: keys }) });
    await withSockets([owner], async (chat) => {
      assert.equal((await put(["image_generation"])).status, 200);
      chat.act({ action: "message", agent_id: mira.id, message: "Draw a picture of the team" });
      const used = await chat.next((f) => f.type === "tool_start" && f.tool === "image_generation");
      await chat.next((f) => f.type === "done" && f.turn_id === used.turn_id);

      assert.equal((await put([])).status, 200);
      const from = chat.frames.length;
      chat.act({ action: "message", agent_id: mira.id, message: "Another picture, please" });
      const queued = await chat.next((f) => f.type === "queued", from);
      await chat.next((f) => f.type === "done" && f.turn_id === queued.turn_id, from);
      assert.equal(chat.frames.slice(from).some((f) => f.type === "tool_start"), false);
      assert.equal(spoken(chat.frames, queued.turn_id), "I can't do that here: Images is switched off for me.");
    });
  });
});
