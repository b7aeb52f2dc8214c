import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { MemoryItem, Workspace } from "../../lib/api/records.js";
import { fakeServicePerTest, Refusal } from "../apps/testing.js";
import { MemoryTab, memoryCount, replaceMemory, type MemoryOverview } from "./MemoryTab.js";

configure({ asyncUtilTimeout: 3000 });

const serve = fakeServicePerTest();

const item = (id: string, content: string, agent_id: string | null = null): MemoryItem => ({
  id, content, agent_id, shared: agent_id === null, replaces_id: null, source: "USER", created_at: "2026-01-01T00:00:00Z", updated_at: "2026-01-01T00:00:00Z",
});
const team = { id: "org-1", name: "Demo Studio", type: "TEAM", role: "OWNER", status: "ACTIVE" } as Workspace;

describe("memory helpers", () => {
  it("merges a change wherever the item is listed, and forgets it everywhere", () => {
    const same = item("m1", "Call me Ada");
    const overview: MemoryOverview = { shared: [same], bots: [{ agent_id: "b1", name: "Mira", memories: [same, item("m2", "Likes tea", "b1")] }] };
    const edited = replaceMemory(overview, "m1", { content: "Call me Countess" });
    expect([edited.shared[0]!.content, edited.bots[0]!.memories[0]!.content]).toEqual(["Call me Countess", "Call me Countess"]);
    const gone = replaceMemory(overview, "m1", null);
    expect([gone.shared.length, gone.bots[0]!.memories.map((m) => m.id)]).toEqual([0, ["m2"]]);
    expect([memoryCount(1), memoryCount(2)]).toEqual(["1 memory", "2 memories"]);
  });
});

describe("the memory tab", () => {
  it("a search hides forget all and the add form, and empty sections say nothing matches", async () => {
    const service = serve({
      "GET /memory": (_body: unknown, query: URLSearchParams) =>
        query.get("q") === "zebra"
          ? { shared: [], bots: [{ agent_id: "b1", name: "Mira", title: "Research", icon: "", memories: [] }] }
          : { shared: [item("m1", "Call me Ada")], bots: [{ agent_id: "b1", name: "Mira", title: "Research", icon: "", memories: [item("m2", "Likes tea", "b1")] }] },
    });
    render(<MemoryTab workspace={team} />);
    await screen.findByText("Call me Ada");
    screen.getByText("Research · 1 memory");
    expect(screen.getAllByRole("button", { name: "Forget all" })).toHaveLength(2);
    fireEvent.change(screen.getByLabelText("Search memory"), { target: { value: "  zebra " } });
    await screen.findByText("Nothing shared matches.");
    screen.getByText("Nothing matches.");
    expect(screen.queryByRole("button", { name: "Forget all" })).toBeNull();
    expect(screen.queryByLabelText("Add something every bot should know")).toBeNull();
    expect(service.sent.filter((entry) => entry.path === "/memory").length).toBe(2);
  });

  it("forgetting all that is shared asks first and empties the list; a bot's own stay", async () => {
    serve({
      "GET /memory": { shared: [item("m1", "Call me Ada")], bots: [{ agent_id: "b1", name: "Mira", title: "Research", icon: "", memories: [item("m2", "Likes tea", "b1")] }] },
      "DELETE /memory/shared": { removed: true },
    });
    render(<MemoryTab workspace={team} />);
    const shared = await screen.findByRole("region", { name: "Shared with every bot" });
    fireEvent.click(within(shared).getByRole("button", { name: "Forget all" }));
    const dialog = await screen.findByRole("dialog", { name: "Forget everything every bot shares?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Forget all" }));
    await within(shared).findByText("Nothing shared yet.");
    screen.getByText("Likes tea");
  });

  it("adding puts the new item first; a refused edit keeps the list and shows the sentence", async () => {
    const service = serve({
      "GET /memory": { shared: [item("m1", "Call me Ada")], bots: [] },
      "POST /memory": (body: any) => item("m9", body.content),
      "PATCH /memory/m1": new Refusal(403, "FORBIDDEN", "only owners and admins can manage the shared memory"),
    });
    render(<MemoryTab workspace={team} />);
    await screen.findByText("Call me Ada");
    const add = screen.getByRole("button", { name: "Add" }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("Add something every bot should know"), { target: { value: "   " } });
    expect(add.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Add something every bot should know"), { target: { value: "  I'm in Pune " } });
    fireEvent.click(add);
    await screen.findByText("I'm in Pune");
    expect(service.calls("POST", "/memory")[0]?.body).toEqual({ org_id: "org-1", content: "I'm in Pune" });
    const rows = screen.getAllByRole("group").map((row) => row.getAttribute("aria-label"));
    expect(rows.slice(0, 2)).toEqual(["I'm in Pune", "Call me Ada"]);

    fireEvent.click(within(screen.getByRole("group", { name: "Call me Ada" })).getByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByLabelText("Memory"), { target: { value: "Call me Countess" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByRole("alert");
    await waitFor(() => expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(false));
    expect((screen.getByLabelText("Memory") as HTMLTextAreaElement).value).toBe("Call me Countess");
  });
});
