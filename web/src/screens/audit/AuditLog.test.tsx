import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { responseCache } from "../../lib/api/cache.js";
import type { AuditEntry } from "../../lib/api/records.js";
import type { AuditApi } from "../../lib/audit/useAuditLog.js";
import { AuditLog } from "./AuditLog.js";

const entry = (id: string, extra: Partial<AuditEntry> = {}): AuditEntry => ({
  id, agent_id: "bot-mira", agent_name: "Mira", tool: "send_email", tool_name: "Send an e-mail", kind: "permission", scope_type: "TOOL",
  server: "Mail", decision: "approved", summary: "Send the report", input: { to: "team@x.io" }, user_name: "Dana",
  asked_at: new Date().toISOString(), answered_at: new Date().toISOString(), created_at: new Date().toISOString(),
  status: "DONE", duration_ms: 1_500, source: "CHAT", ...extra,
});

const crew = [{ id: "bot-mira", name: "Mira Now", role: "", color: "var(--vesko-crew-moss)", eyeColor: "", expression: null, time: "", message: "" }];

afterEach(() => {
  cleanup();
  responseCache.clearAll();
});

describe("AuditLog", () => {
  it("an empty log says what will appear, for each filter", async () => {
    const list = vi.fn<AuditApi["list"]>(async () => ({ waiting: [], events: [], total: 0, scope: "mine" }));
    render(<AuditLog workspaceId="org" crew={crew} api={{ list }} />);
    await screen.findByText("Nothing yet. When a bot uses a tool or asks for your yes, it shows here.");
    screen.getByText("What your chats and your bots did, what was asked, and who answered.");
    expect(screen.getByRole("button", { name: "Everything" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Asked, denied or blocked" }));
    await screen.findByText("Nothing needed a person yet.");
    expect(list).toHaveBeenLastCalledWith("org", { flagged: true, limit: 50 });
  });

  it("a failed first load offers to try again", async () => {
    const list = vi.fn<AuditApi["list"]>().mockRejectedValueOnce(new Error("down")).mockResolvedValue({ waiting: [], events: [entry("e1")], total: 1, scope: "workspace" });
    render(<AuditLog workspaceId="org" crew={crew} api={{ list }} />);
    fireEvent.click(await screen.findByRole("button", { name: "Try again" }));
    await screen.findByRole("table", { name: "Audit events" });
    screen.getByText("Every action every bot took, what was asked, and who answered.");
  });

  it("lists the events with the crew's names, and tells the chosen one's story", async () => {
    const list = vi.fn<AuditApi["list"]>(async () => ({
      waiting: [entry("w1", { decision: "waiting", tool_name: "Pay an invoice", answered_at: null })],
      events: [entry("e1"), entry("e2", { agent_id: "gone", agent_name: "", decision: "denied", input: {} })],
      total: 3,
      scope: "workspace",
    }));
    render(<AuditLog workspaceId="org" crew={crew} api={{ list }} />);
    const table = await screen.findByRole("table", { name: "Audit events" });
    const rows = within(table).getAllByRole("row").slice(1);
    expect(rows.map((row) => within(row).getAllByRole("cell").slice(1).map((cell) => cell.textContent))).toEqual([
      ["Mira Now", "Pay an invoice", "Mail", "Waiting"],
      ["Mira Now", "Send an e-mail", "Mail", "Approved"],
      ["RRemoved bot", "Send an e-mail", "Mail", "Denied"],
    ]);
    const detail = screen.getByRole("complementary", { name: "Event" });
    within(detail).getByText("Waiting for an answer");
    fireEvent.keyDown(rows[1]!, { key: "Enter" });
    within(detail).getByText(/^Approved by Dana at /);
    within(detail).getByText("What it ran with");
    within(detail).getByText("to: team@x.io");
    within(detail).getByText("event · e1");
    fireEvent.keyDown(rows[2]!, { key: " " });
    await waitFor(() => expect(within(detail).queryByText("What it ran with")).toBeNull());
    within(detail).getByText("Didn't run");
  });

  it("shows older events on demand and keeps them when that fails", async () => {
    const all = Array.from({ length: 60 }, (_, i) => entry(`e${60 - i}`, { decision: "allowed" }));
    const list = vi.fn<AuditApi["list"]>(async (_org, options = {}) => ({ waiting: [], events: all.slice(options.offset ?? 0, (options.offset ?? 0) + 50), total: 60, scope: "workspace" }));
    render(<AuditLog workspaceId="org" crew={crew} api={{ list }} />);
    const table = await screen.findByRole("table", { name: "Audit events" });
    // Every row is counted; only those near the view are drawn.
    expect(table.getAttribute("aria-rowcount")).toBe("51");
    expect(within(table).getAllByRole("row").length).toBeLessThan(51);
    list.mockRejectedValueOnce(new Error("down"));
    fireEvent.click(screen.getByRole("button", { name: "Show older" }));
    await screen.findByText("Something went wrong on our side. Try again in a moment.");
    expect(table.getAttribute("aria-rowcount")).toBe("51");
    fireEvent.click(screen.getByRole("button", { name: "Show older" }));
    await waitFor(() => expect(table.getAttribute("aria-rowcount")).toBe("61"));
    expect(screen.queryByRole("button", { name: "Show older" })).toBeNull();
  });
});
