import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, type Group } from "../../lib/api/index.js";
import { runSessionResetHooks } from "../../lib/api/session.js";
import { socketFactory } from "../../lib/chat/fakeSocket.js";
import { ChatHub, DRAFT_PREFIX, type ChatMessage } from "../../lib/chat/index.js";
import { replacePageChatHub } from "../../lib/hooks/index.js";
import { BOT_CHAT_DRAFT, ChatView, ThreadErrorBanner } from "./ChatView.js";
import { GroupChatView, groupSpeaker } from "./GroupChatView.js";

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
  localStorage.clear();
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

async function openChat(history: unknown[]) {
  render(<ChatView bot={bot} />);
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
    render(<ChatView bot={bot} />);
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

describe("sending while the service is away", () => {
  const box = () => screen.getByRole<HTMLTextAreaElement>("textbox", { name: "Message Otto" });
  const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
  const submit = () => fireEvent.keyDown(box(), { key: "Enter" });

  type ServiceState = "up" | "away" | "signed-out";

  /**
   * Opens the chat over a hub whose token source answers as `service.state` says (up, away on
   * the network, or signed out) and sends `text` from the message box.
   */
  async function sendWhile(state: ServiceState, text: string) {
    const service = { state };
    hub = new ChatHub({
      url: "ws://test",
      getToken: () =>
        service.state === "up" ? Promise.resolve("tok") : Promise.reject(service.state === "away" ? ApiError.network() : ApiError.signedOut()),
      createSocket: factory.create,
    });
    replacePageChatHub(hub);
    const ws = await openChat([]);
    type(text);
    submit();
    await settle();
    const messages = () => ws.sent.filter((a) => a.action === "message").map((a) => a.message);
    return { service, messages };
  }

  it("a message that cannot go out yet shows as not sent, with no reply on its way, until the service is back", async () => {
    const { service, messages } = await sendWhile("away", "Still there?");
    expect(screen.getByText("Not sent yet. It goes out when the connection is back.")).toBeTruthy();
    expect(screen.queryByText(/Thinking/)).toBeNull();
    expect(screen.queryByText("You're signed out.")).toBeNull();
    expect(messages()).toEqual([]);
    // Nothing is being answered yet: Enter sends more instead of stopping anything.
    expect(screen.queryByRole("button", { name: "Stop reply" })).toBeNull();

    service.state = "up";
    await act(async () => void (await vi.advanceTimersByTimeAsync(1_000)));
    expect(messages()).toEqual(["Still there?"]);
    expect(screen.queryByText(/Not sent/)).toBeNull();
    expect(screen.getByText("Still there?")).toBeTruthy();
  });

  it("a message that was not sent offers Send again, which sends it in its place", async () => {
    const { service, messages } = await sendWhile("signed-out", "Hello");
    expect(screen.getByText(/^Not sent\.$/)).toBeTruthy();
    service.state = "up";
    fireEvent.click(screen.getByRole("button", { name: "Send again" }));
    await settle();
    expect(messages()).toEqual(["Hello"]);
    expect(screen.getAllByText("Hello")).toHaveLength(1);
    expect(screen.queryByText(/Not sent/)).toBeNull();
  });

  it("one draft serves every bot chat: it stays when switching bots and across closing, and goes when sent or at sign-out", async () => {
    const first = render(<ChatView bot={bot} />);
    type("half a thought");
    first.unmount();
    const other = render(<ChatView bot={{ ...bot, id: "bot-2", name: "Otto" }} />);
    expect(box().value).toBe("half a thought");
    other.unmount();
    render(<ChatView bot={bot} />);
    expect(box().value).toBe("half a thought");
    expect(localStorage.getItem(`${DRAFT_PREFIX}${BOT_CHAT_DRAFT}`)).toBe("half a thought");

    submit();
    expect(box().value).toBe("");
    expect(localStorage.getItem(`${DRAFT_PREFIX}${BOT_CHAT_DRAFT}`)).toBeNull();

    type("for later");
    runSessionResetHooks();
    expect(localStorage.getItem(`${DRAFT_PREFIX}${BOT_CHAT_DRAFT}`)).toBeNull();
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

describe("group chat draft", () => {
  const group = (id: string, name: string): Group => ({
    id,
    name,
    reply_mode: "AUTO",
    lead_bot_id: null,
    bots: [{ id: "bot-1", name: "Otto", title: "Books" }],
    people: [],
    can_manage: true,
  });

  it("survives closing the chat and empties when another group is shown", async () => {
    const box = () => screen.getByRole<HTMLTextAreaElement>("textbox");
    const first = render(<GroupChatView group={group("g1", "Finance")} crew={[]} onOpenSettings={() => {}} userId={null} />);
    fireEvent.change(box(), { target: { value: "for the team" } });
    first.unmount();
    const again = render(<GroupChatView group={group("g1", "Finance")} crew={[]} onOpenSettings={() => {}} userId={null} />);
    expect(box().value).toBe("for the team");
    again.rerender(<GroupChatView group={group("g2", "Sales")} crew={[]} onOpenSettings={() => {}} userId={null} />);
    await settle();
    expect(box().value).toBe("");
    again.rerender(<GroupChatView group={group("g1", "Finance")} crew={[]} onOpenSettings={() => {}} userId={null} />);
    await settle();
    expect(box().value).toBe("");
  });
});

describe("attachments in the bot chat", () => {
  it("uploads chosen files, refuses an empty one, blocks sending while uploading, and sends the ready ones", async () => {
    const finish: ((id: string) => void)[] = [];
    const upload = vi.fn(
      (_bot: string, file: File, progress: (p: number) => void) =>
        new Promise<{ id: string; name: string; mime: string; size: number }>((resolve) => {
          progress(0.4);
          finish.push((id) => resolve({ id, name: file.name, mime: file.type, size: file.size }));
        }),
    );
    render(<ChatView bot={bot} upload={upload} />);
    await settle();
    const ws = factory.latest;
    ws.open();
    await settle();
    ws.receive({ type: "session", agent_id: "bot-1", messages: [] });
    await settle();

    const input = screen.getByLabelText<HTMLInputElement>("Choose files to attach");
    fireEvent.change(input, { target: { files: [new File(["hello"], "notes.txt", { type: "text/plain" }), new File([], "empty.txt")] } });
    await settle();
    expect(upload).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Uploading 40%")).toBeTruthy();
    expect(screen.getByText("empty.txt is empty.")).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Send" }).disabled).toBe(true);

    await act(async () => finish[0]!("f-1"));
    expect(screen.getByText("5 bytes")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await settle();
    const sent = ws.sent.filter((a) => a.action === "message");
    expect(sent.at(-1)).toMatchObject({ message: "", file_ids: ["f-1"] });
    expect(screen.queryByRole("list", { name: "Attached files" })).toBeNull();
  });
});
