// The scripted turns of the chat socket that carry cards: a payment, a connection to renew, a
// memory suggestion and a turn with many tool calls, as raw frames on the socket.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { openChatSocket } from "../lib/chat-socket.ts";
import { startService, type RunningService } from "./main.ts";

let service: RunningService;
let token: string;
let agentId: string;

before(async () => {
  service = await startService({ port: 0, testMode: true, seed: false });
  const store = service.store;
  const user = store.createUser({ email: "turns@example.test", first_name: "Turn", last_name: "Tester", password: "x" });
  const workspace = store.createWorkspace(user, "Turns", "TEAM");
  agentId = store.createAgent(workspace.id, user, { name: "Mira" }).id;
  token = store.issueLogin(user).access_token;
});
after(async () => {
  await service.close();
});

const connect = () => openChatSocket(service.url, token);

describe("scripted card turns", () => {
  it("asks to pay with the payment as sent, waits for the answer, then finishes", async () => {
    const chat = await connect();
    try {
      chat.act({ action: "message", agent_id: agentId, message: "Please pay the invoice" });
      const request = await chat.next((f) => f.type === "permission_request");
      assert.deepEqual(request.payment, { amount: "twelve", currency: "eur ", merchant: "Paper Co", url: "https://shop.example/pay" });
      // Nothing more of the turn comes until the page answers; the user is told it waits for them.
      await new Promise((resolve) => setTimeout(resolve, 50));
      assert.equal(chat.frames.filter((f) => f.turn_id === request.turn_id).at(-1)?.type, "permission_request");
      const told = chat.frames.find((f) => f.type === "notification")?.notification as Record<string, unknown> | undefined;
      assert.deepEqual([told?.kind, told?.title, told?.agent_id], ["approval", "Mira asks to pay Paper Co", agentId]);
      chat.act({ action: "permission", turn_id: request.turn_id, call_id: request.call_id, decision: "allow_once" });
      await chat.next((f) => f.type === "done" && f.turn_id === request.turn_id);
      const text = chat.frames.filter((f) => f.type === "delta" && f.turn_id === request.turn_id).map((f) => f.text).join("");
      assert.equal(text, "The invoice is ready to pay. Paid.");
    } finally {
      chat.ws.close();
    }
  });

  it("tells the page which connection to renew, a memory it could keep, and many tool calls", async () => {
    const chat = await connect();
    try {
      chat.act({ action: "message", agent_id: agentId, message: "Connect my mail" });
      const needed = await chat.next((f) => f.type === "connection_needed");
      assert.deepEqual(
        { call_id: needed.call_id, server_id: needed.server_id, server: needed.server, action: needed.action },
        { call_id: "call-connect", server_id: "srv-mail", server: "Mail", action: "reconnect" },
      );
      await chat.next((f) => f.type === "done" && f.turn_id === needed.turn_id);

      chat.act({ action: "message", agent_id: agentId, message: "Please remember this" });
      const card = await chat.next((f) => f.type === "card");
      assert.equal(card.card.kind, "memory_suggestion");
      assert.deepEqual(Object.keys(card.card.memory).sort(), ["agent_id", "content", "id", "replaces_id", "shared"]);
      await chat.next((f) => f.type === "done" && f.turn_id === card.turn_id);

      chat.act({ action: "message", agent_id: agentId, message: "Keep busy" });
      const first = await chat.next((f) => f.type === "tool_start");
      const from = chat.frames.indexOf(first);
      await chat.next((f) => f.type === "done" && f.turn_id === first.turn_id, from);
      const tools = chat.frames.slice(from).filter((f) => f.type === "tool_start" || f.type === "tool_end");
      const starts = tools.filter((f) => f.type === "tool_start").map((f) => f.call_id);
      assert.equal(new Set(starts).size, 7);
      // Each call ends right after it starts, and every call that starts ends.
      for (let at = 0; at < tools.length; at += 2) {
        assert.deepEqual([tools[at]?.type, tools[at + 1]?.type, tools[at + 1]?.call_id], ["tool_start", "tool_end", tools[at]?.call_id]);
      }
    } finally {
      chat.ws.close();
    }
  });
});
