import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Group } from "../../lib/api/index.js";
import { socketFactory } from "../../lib/chat/fakeSocket.js";
import { ChatHub, type ChatMessage } from "../../lib/chat/index.js";
import { replacePageChatHub } from "../../lib/hooks/index.js";
import { ChatView, ThreadErrorBanner } from "./ChatView.js";
import { groupSpeaker } from "./GroupChatView.js";

const bot = { id: "bot-1", name: "Otto", color: "#336699", eyeColor: "#ffffff", message: "Keeps the books" };
let factory: ReturnType<typeof socketFactory>;
let hub: ChatHub;

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

/** Gives the scroll area a fixed layout: 1,000 px of content in a 400 px window. */
function layout(el: HTMLElement, scrollHeight = 1_000, clientHeight = 400) {
  Object.defineProperty(el, "scrollHeight", { configurable: true, get: () => scrollHeight });
  Object.defineProperty(el, "clientHeight", { configurable: true, get: () => clientHeight });
}

beforeEach(() => {
  vi.useFakeTimers();
  factory = socketFactory();
  hub = new ChatHub({ url: "ws://test", getToken: async () => "tok", createSocket: factory.create });
  replacePageChatHub(hub);
});

afterEach(() => {
  cleanup();
  replacePageChatHub(null);
  vi.useRealTimers();
});

function Harness() {
  const [draft, setDraft] = useState("");
  return <ChatView bot={bot} draft={draft} onDraftChange={setDraft} />;
}

async function openChat(history: unknown[]) {
  render(<Harness />);
  await settle();
  const ws = factory.latest;
  ws.open();
  await settle();
  ws.receive({ type: "session", agent_id: "bot-1", messages: history });
  await settle();
  return ws;
}

describe("the bot chat", () => {
  it("shows the skeleton until the history comes, then the empty state", async () => {
    render(<ChatView bot={bot} draft="" onDraftChange={() => {}} />);
    expect(screen.getByRole("status").textContent).toBe("Loading the chat…");
    await settle();
    factory.latest.open();
    await settle();
    factory.latest.receive({ type: "session", agent_id: "bot-1", messages: [] });
    await settle();
    expect(screen.getByText("Your messages and Otto's updates show up here.")).toBeTruthy();
  });

  it("follows new text at the bottom, lets go when scrolled up and jumps back with the button", async () => {
    const ws = await openChat([{ id: "h1", sender_type: "USER", content: "Hi", created_at: new Date().toISOString() }]);
    const area = screen.getByTestId("chat-scroll");
    layout(area);
    // Following: a new frame keeps it at the bottom.
    ws.receive({ type: "queued", turn_id: "t1", agent_id: "bot-1" });
    ws.receive({ type: "delta", turn_id: "t1", agent_id: "bot-1", text: "Hello" });
    await settle();
    expect(area.scrollTop).toBe(1_000);
    expect(screen.queryByRole("button", { name: "Jump to the latest message" })).toBeNull();

    // 80 px or more from the bottom: it stops following.
    area.scrollTop = 520;
    fireEvent.scroll(area);
    ws.receive({ type: "delta", turn_id: "t1", agent_id: "bot-1", text: " more" });
    await settle();
    expect(area.scrollTop).toBe(520);
    const jump = screen.getByRole("button", { name: "Jump to the latest message" });
    expect(jump.textContent).toContain("New reply");

    // Within 80 px it follows again.
    area.scrollTop = 530;
    fireEvent.scroll(area);
    expect(screen.queryByRole("button", { name: "Jump to the latest message" })).toBeNull();
    area.scrollTop = 100;
    fireEvent.scroll(area);
    fireEvent.click(screen.getByRole("button", { name: "Jump to the latest message" }));
    expect(area.scrollTop).toBe(1_000);
    ws.receive({ type: "done", turn_id: "t1", agent_id: "bot-1" });
    await settle();
    expect(screen.queryByRole("button", { name: "Jump to the latest message" })).toBeNull();
  });

  it("quotes a reply into the next message and clears the quote after sending", async () => {
    const ws = await openChat([{ id: "h1", sender_type: "ASSISTANT", content: "The total is 42.", created_at: new Date().toISOString() }]);
    fireEvent.click(screen.getByRole("button", { name: "Reply" }));
    expect(screen.getByText("Replying to Otto")).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Message Otto" }), { target: { value: "Why?" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Message Otto" }), { key: "Enter" });
    await settle();
    const sent = ws.sent.filter((a) => a.action === "message");
    expect(sent[sent.length - 1]?.message).toBe("> The total is 42.\n\nWhy?");
    expect(screen.queryByText("Replying to Otto")).toBeNull();
  });

  it("shows Reconnecting… while the socket is away and the chat has messages", async () => {
    const ws = await openChat([{ id: "h1", sender_type: "USER", content: "Hi", created_at: new Date().toISOString() }]);
    ws.drop();
    await settle();
    expect(screen.getByText("Reconnecting…")).toBeTruthy();
  });
});

describe("thread error banner", () => {
  it.each([
    ["a message to send again and nothing streaming", "Hi", false, true],
    ["a reply still streaming", "Hi", true, false],
    ["nothing of the user's own to send again", null, false, false],
  ])("with %s, offers Try again: %s", (_name, retry, streaming, offered) => {
    const onResend = vi.fn();
    render(<ThreadErrorBanner error="Lost the line" retry={retry} streaming={streaming} onResend={onResend} />);
    expect(screen.getByRole("alert").textContent).toContain("Lost the line");
    const button = screen.queryByRole("button", { name: "Try again" });
    expect(button !== null).toBe(offered);
    if (button) fireEvent.click(button);
    expect(onResend.mock.calls).toEqual(offered ? [[retry]] : []);
  });

  it("draws nothing without an error", () => {
    const { container } = render(<ThreadErrorBanner error={null} retry="Hi" streaming={false} onResend={() => {}} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("group speaker", () => {
  const group = { id: "g", name: "Team", bots: [{ id: "a", name: "Mira", title: "Sales" }], people: [] } as unknown as Group;
  const crew = [{ id: "b", name: "Juno", color: "#111", eyeColor: "#fff" }];
  const reply = (agentId?: string): ChatMessage => ({ id: "m", role: "assistant", text: "x", agentId });
  it.each([
    ["a member of the group", "a", "Mira"],
    ["a bot that left the group but is in the crew", "b", "Juno"],
    ["a bot that is gone altogether", "z", "A bot"],
    ["a reply without a bot id", undefined, "Mira"],
  ])("%s", (_name, id, name) => {
    expect(groupSpeaker(reply(id), group, crew)?.name).toBe(name);
  });
});

describe("long histories", () => {
  it("draws the newest page first and older pages as the user scrolls up", async () => {
    const history = Array.from({ length: 300 }, (_, i) => ({ id: `h${i}`, sender_type: "USER", content: `Message ${i}`, created_at: new Date(Date.now() - (300 - i) * 1000).toISOString() }));
    const ws = await openChat(history);
    expect(screen.getByText("Message 299")).toBeTruthy();
    expect(screen.queryByText("Message 179")).toBeNull();
    expect(screen.getByText("Message 180")).toBeTruthy();
    // A new message keeps the oldest drawn one in place.
    ws.receive({ type: "queued", turn_id: "t1", agent_id: "bot-1" });
    await settle();
    expect(screen.getByText("Message 180")).toBeTruthy();
    const area = screen.getByTestId("chat-scroll");
    layout(area);
    area.scrollTop = 0;
    fireEvent.scroll(area);
    expect(screen.getByText("Message 60")).toBeTruthy();
    expect(screen.queryByText("Message 59")).toBeNull();
  });
});
