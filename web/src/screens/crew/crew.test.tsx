import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Department, Group, Pin } from "../../lib/api/index.js";
import { emptyThread, type ChatThread } from "../../lib/chat/index.js";
import { CrewList, type CrewListProps } from "./CrewList.js";
import { crewCategories, crewExpression, dragListWidth, type CrewMember } from "./crewLogic.js";
import { CHAT_MIN_WIDTH, fittedAsideWidth, listFolds, RAIL_WIDTH } from "./layoutFit.js";

afterEach(cleanup);

const member = (id: string, over: Partial<CrewMember> = {}): CrewMember => ({
  id,
  name: id[0]!.toUpperCase() + id.slice(1),
  role: "Helper",
  color: "chief",
  eyeColor: "#FFFFFF",
  expression: "ready",
  time: "9:00",
  message: `${id} line`,
  ...over,
});
const sales = { key: "sales", name: "Sales" };
const ops = { key: "ops", name: "Operations" };

function list(props: Partial<CrewListProps> = {}) {
  return render(<CrewList members={[]} activeAgentId={null} onSelectAgent={() => {}} width={272} collapsed={false} {...props} />);
}

describe("categories and filters", () => {
  it("sorts categories by name and puts Other last", () => {
    const cats = crewCategories([member("a", { category: sales }), member("b"), member("c", { category: ops }), member("d", { category: sales })]);
    expect(cats).toEqual([
      { key: "ops", name: "Operations", count: 1 },
      { key: "sales", name: "Sales", count: 2 },
      { key: "other", name: "Other", count: 1 },
    ]);
  });

  it("shows no chips for one category and filters by a chip with All first", () => {
    const { unmount } = list({ members: [member("a", { category: sales }), member("b", { category: sales })] });
    expect(screen.queryByRole("group", { name: "Filter by category" })).toBeNull();
    unmount();
    list({ members: [member("mira", { category: sales }), member("otto", { category: ops })] });
    const chips = within(screen.getByRole("group", { name: "Filter by category" })).getAllByRole("button");
    expect(chips.map((c) => c.textContent)).toEqual(["All 2", "Operations 1", "Sales 1"]);
    fireEvent.click(chips[2]!);
    expect(screen.queryByText("Otto")).toBeNull();
    expect(screen.getByText("Mira")).toBeTruthy();
  });
});

describe("structured view", () => {
  const members = [member("mira"), member("otto"), member("juno")];
  const departments: Department[] = [{ id: "d1", name: "Finance", position: 0, bot_ids: ["otto", "juno"], group_ids: [] } as Department];
  const pins: Pin[] = [
    { kind: "bot", id: "gone" },
    { kind: "bot", id: "otto" },
    { kind: "bot", id: "mira" },
  ];

  it("draws a pinned bot only under Pinned and leaves it out of its department's count", () => {
    list({ members, departments, pins });
    const pinned = screen.getByRole("region", { name: "Pinned" });
    expect(within(pinned).getByText("Otto")).toBeTruthy();
    expect(screen.getAllByText("Otto")).toHaveLength(1);
    const head = screen.getByRole("button", { name: /Finance/ });
    expect(head.textContent).toBe("Finance1");
  });

  it("turns into a flat list of matches while searching", () => {
    list({ members, departments, pins });
    fireEvent.change(screen.getByRole("searchbox", { name: "Search bots" }), { target: { value: "jun" } });
    expect(screen.queryByRole("region", { name: "Pinned" })).toBeNull();
    expect(screen.getByText("Juno")).toBeTruthy();
    expect(screen.queryByText("Otto")).toBeNull();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search bots" }), { target: { value: "zzz" } });
    expect(screen.getByText("No bots match your search.")).toBeTruthy();
  });

  it("moves a dragged pin by its place in the full pin list, missing pins included", () => {
    const onMovePin = vi.fn();
    list({ members, departments, pins, onMovePin });
    const pinned = screen.getByRole("region", { name: "Pinned" });
    const [otto, mira] = within(pinned).getAllByRole("button");
    fireEvent.dragStart(mira!, { dataTransfer: { setData: () => {} } });
    fireEvent.dragOver(otto!);
    fireEvent.drop(otto!);
    expect(onMovePin).toHaveBeenCalledWith(2, 1);
  });

  it("keeps drawn rows, their menus and their drops current when the crew, pins or handlers change", () => {
    const first = vi.fn();
    const later = vi.fn();
    const onTogglePin = vi.fn();
    const props = { activeAgentId: null, width: 272, collapsed: false, departments, onTogglePin };
    const { rerender } = render(<CrewList {...props} members={members} pins={pins} onSelectAgent={first} onMovePin={() => {}} />);
    // New row objects with a new name, the pins changed, and another selection handler.
    const renamed = [member("mira", { name: "Mira Nova", message: "new line" }), member("otto"), member("juno")];
    const onMovePin = vi.fn();
    rerender(<CrewList {...props} members={renamed} pins={[{ kind: "bot", id: "juno" }, ...pins]} onSelectAgent={later} onMovePin={onMovePin} />);
    expect(screen.getByText("Mira Nova")).toBeTruthy();
    expect(screen.getByText("new line")).toBeTruthy();
    fireEvent.click(screen.getByText("Mira Nova"));
    expect([first.mock.calls.length, later.mock.calls]).toEqual([0, [["mira"]]]);
    fireEvent.contextMenu(screen.getByText("Juno"));
    expect(within(screen.getByRole("menu", { name: "Juno actions" })).getByRole("menuitem").textContent).toBe("Unpin");
    const [juno, otto] = within(screen.getByRole("region", { name: "Pinned" })).getAllByRole("button");
    fireEvent.dragStart(otto!, { dataTransfer: { setData: () => {} } });
    fireEvent.dragOver(juno!);
    fireEvent.drop(juno!);
    expect(onMovePin).toHaveBeenCalledWith(2, 0);
  });

  it("offers pin and department moves in the row's menu", () => {
    const onTogglePin = vi.fn();
    const onMoveToDepartment = vi.fn();
    const more: Department[] = [...departments, { id: "d2", name: "Sales", position: 1, bot_ids: [], group_ids: [] } as Department];
    list({ members, departments: more, pins, onTogglePin, onMoveToDepartment, canManageDepartments: true });
    fireEvent.contextMenu(screen.getByText("Juno"));
    const menu = screen.getByRole("menu", { name: "Juno actions" });
    expect(within(menu).getAllByRole("menuitem").map((b) => b.textContent)).toEqual(["Pin to top", "Move to Sales", "Remove from Finance"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Remove from Finance" }));
    expect(onMoveToDepartment).toHaveBeenCalledWith("bot", "juno", null);
  });

  it("lists groups with their bots and people", () => {
    const group = { id: "g1", name: "Launch", bots: [{ id: "mira", name: "Mira", title: "" }, { id: "otto", name: "Otto", title: "" }], people: [{}, {}] } as unknown as Group;
    list({ members, groups: [group] });
    expect(screen.getByText("Mira, Otto · 2 people")).toBeTruthy();
  });
});

describe("rows", () => {
  it("shows the working state in place of the time", () => {
    list({ members: [member("mira", { expression: "working" }), member("otto")] });
    expect(screen.getByText("Working")).toBeTruthy();
    expect(screen.getAllByText("9:00")).toHaveLength(1);
  });

  it.each([
    [100, { collapsed: true, width: 68 }],
    [169, { collapsed: true, width: 68 }],
    [180, { collapsed: false, width: 240 }],
    [300, { collapsed: false, width: 300 }],
    [900, { collapsed: false, width: 480 }],
  ])("a drag to %i px leaves the list at %j", (width, expected) => {
    expect(dragListWidth(width)).toEqual(expected);
  });
});

describe("crew expression", () => {
  const thread = (over: Partial<ChatThread>): ChatThread => ({ ...emptyThread("bot-1"), historyLoaded: true, ...over });
  it("counts a waiting question as needs-you, like a waiting permission", () => {
    const input = { turnId: "t", callId: "c", title: "Q", fields: [], expiresAt: Date.now() + 1000 };
    expect(crewExpression(thread({ streaming: true, messages: [{ id: "m", role: "assistant", text: "", pending: true, input }] }), Date.now())).toBe("needs-you");
    expect(crewExpression(thread({ streaming: true, messages: [{ id: "m", role: "assistant", text: "", pending: true }] }), Date.now())).toBe("working");
  });
});

describe("the crew section on a narrow window", () => {
  it.each([
    [900, 272, 380, true],
    [900, 272, 0, false],
    [1400, 272, 380, false],
    [1000, 272, 320, true],
    [1100, 272, 380, false],
  ])("a %i px window with a %i px list and a %i px panel: folds %s", (windowWidth, list, aside, folds) => {
    expect(listFolds(windowWidth, list, aside)).toBe(folds);
    if (!folds) expect(windowWidth - RAIL_WIDTH - list - aside).toBeGreaterThanOrEqual(aside > 0 ? CHAT_MIN_WIDTH : 0);
  });

  it.each([
    [900, 600, 416],
    [900, 380, 380],
    [1400, 600, 600],
    [700, 600, 320],
  ])("a %i px window keeps a %i px panel at %i px", (windowWidth, chosen, shown) => {
    expect(fittedAsideWidth(windowWidth, chosen, 320)).toBe(shown);
  });
});
