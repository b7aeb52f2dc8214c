import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage, ToolCall } from "../../lib/chat/index.js";
import { AssistantMessage } from "./AssistantMessage.js";
import { currentBotTalk } from "./talks.js";
import { ToolCallList } from "./parts.js";

afterEach(cleanup);

const bot = { name: "Otto", color: "#336699", eyeColor: "#ffffff" };
const tool = (n: number, status = "done"): ToolCall => ({ callId: `c${n}`, tool: `t${n}`, name: `Tool ${n}`, label: `Doing ${n}`, status });

describe("tool chips", () => {
  it("folds the oldest successful calls behind +N more and unfolds to Show less", () => {
    render(<ToolCallList tools={[1, 2, 3, 4, 5, 6, 7].map((n) => tool(n))} />);
    const list = screen.getByRole("list", { name: "Tools used" });
    expect(within(list).queryByText("Tool 1")).toBeNull();
    expect(within(list).queryByText("Tool 3")).toBeNull();
    expect(within(list).getByText("Tool 4")).toBeTruthy();
    expect(within(list).getByText("Tool 7")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "+3 more" }));
    expect(within(list).getByText("Tool 1")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show less" }));
    expect(within(list).queryByText("Tool 1")).toBeNull();
  });

  it("never folds running or failed calls, and marks how they ended", () => {
    const tools = [tool(1, "error"), tool(2), tool(3), tool(4), tool(5), tool(6, "denied"), tool(7, "running")];
    render(<ToolCallList tools={tools} />);
    expect(screen.getByText("Tool 1").parentElement?.textContent).toContain("didn't work");
    expect(screen.getByText("Tool 6").parentElement?.textContent).toContain("not allowed");
    expect(screen.getByRole("status").textContent).toBe("Doing 7…");
    // Four ok calls: nothing to fold.
    expect(screen.queryByRole("button", { name: /more/ })).toBeNull();
  });
});

describe("a bot reply", () => {
  const reply = (over: Partial<ChatMessage>): ChatMessage => ({ id: "m1", role: "assistant", text: "", ...over });

  it("shows a permission that arrives before any text beside a needs-you face and no bubble", async () => {
    const onAnswer = vi.fn();
    const { container } = render(
      <AssistantMessage
        agent={bot}
        bubble={reply({ pending: true, steps: ["Looking"], permission: { turnId: "t1", callId: "p1", tool: "mail", name: "Send mail", choices: ["allow_once", "deny"] } })}
        onAnswer={onAnswer}
      />,
    );
    expect(container.querySelector('[data-expression="needs-you"]')).toBeTruthy();
    expect(container.querySelector(".vesko-bot-bubble")).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: "Allow once" }));
    expect(screen.queryByRole("button", { name: "Always allow" })).toBeNull();
    expect(onAnswer).toHaveBeenCalledWith("t1", "p1", "allow_once");
  });

  it("draws a finished reply with files and no text without a bubble or a caret", () => {
    const { container } = render(<AssistantMessage agent={bot} bubble={reply({ sentAt: 1 })} files={<span>report.pdf</span>} />);
    expect(container.querySelector(".vesko-bot-bubble")).toBeNull();
    expect(container.querySelector(".vesko-caret")).toBeNull();
    expect(screen.getByText("report.pdf")).toBeTruthy();
  });

  it("waits with a thinking line, then streams with a caret and no copy button", () => {
    const { container, rerender } = render(<AssistantMessage agent={bot} bubble={reply({ pending: true, startedAt: Date.now() })} />);
    expect(screen.getByRole("status", { name: "Otto: Thinking" })).toBeTruthy();
    rerender(<AssistantMessage agent={bot} bubble={reply({ pending: true, text: "Hello" })} />);
    expect(container.querySelector(".vesko-caret")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Copy reply" })).toBeNull();
    rerender(<AssistantMessage agent={bot} bubble={reply({ text: "Hello", sentAt: 5 })} />);
    expect(container.querySelector(".vesko-caret")).toBeNull();
  });

  it("counts steps and failed tools in the disclosure, open while the reply works without text", () => {
    render(<AssistantMessage agent={bot} bubble={reply({ pending: true, steps: ["A", " ", "B"], tools: [tool(1, "error"), tool(2, "running")] })} />);
    const head = screen.getByRole("button", { name: "Working · 2 steps · 1 didn't work" });
    expect(head.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(head);
    expect(screen.queryByRole("list", { name: "Steps" })).toBeNull();
  });
});

describe("currentBotTalk", () => {
  const talk = (status: string) => ({ callId: "k", from: "Otto", to: "Mira", task: "Check", steps: [], status });
  const cases: [string, ChatMessage[], string | null][] = [
    ["a running message with a talk", [{ id: "1", role: "assistant", text: "", pending: true, talks: [talk("ok")] }], "k"],
    ["a finished message whose talk ended", [{ id: "1", role: "assistant", text: "x", talks: [talk("ok")] }], null],
    ["a running message without talks met first", [{ id: "1", role: "assistant", text: "", talks: [talk("talking")] }, { id: "2", role: "assistant", text: "", pending: true }], null],
  ];
  it.each(cases)("%s", (_name, messages, expected) => {
    expect(currentBotTalk(messages)?.callId ?? null).toBe(expected);
  });
});

describe("the talk overlay", () => {
  it("hides a finished talk 2,600 ms later and keeps it hidden", async () => {
    vi.useFakeTimers();
    const { BotTalkOverlay } = await import("./BotTalkOverlay.js");
    const message = (status: string, text = ""): ChatMessage => ({
      id: "1",
      role: "assistant",
      text,
      pending: true,
      talks: [{ callId: "k", from: "self", to: "Mira", task: "Check", steps: [], status }],
    });
    const { rerender } = render(<BotTalkOverlay messages={[message("talking")]} bot={bot} />);
    expect(screen.getByRole("status", { name: "Otto is talking with Mira" })).toBeTruthy();
    rerender(<BotTalkOverlay messages={[message("ok")]} bot={bot} />);
    act(() => void vi.advanceTimersByTime(2_599));
    expect(screen.queryByText("Done")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1));
    rerender(<BotTalkOverlay messages={[message("ok", "More text")]} bot={bot} />);
    expect(screen.queryByRole("status")).toBeNull();
    vi.useRealTimers();
  });
});
