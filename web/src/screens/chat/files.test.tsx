import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChatFilesPanel } from "./ChatFilesPanel.js";

afterEach(cleanup);

const file = (id: string, source: string, expired = false) => ({ id, name: `${id}.pdf`, size: 2048, mime: "application/pdf", source, expired, created_at: "2026-12-01T10:00:00Z" });

describe("chat files", () => {
  it("lists files by who shared them, reloads on a new refresh key and deletes after asking", async () => {
    const list = vi.fn().mockResolvedValue([file("a", "user"), file("b", "bot", true)]);
    const remove = vi.fn().mockResolvedValue({});
    const { rerender } = render(<ChatFilesPanel botId="f1" botName="Otto" refreshKey={1} filesApi={{ list, remove }} />);
    expect(await screen.findByRole("region", { name: "From you" })).toBeTruthy();
    expect(screen.getByRole("region", { name: "From Otto" }).textContent).toContain("Deleted after its time (2 KB)");
    rerender(<ChatFilesPanel botId="f1" botName="Otto" refreshKey={2} filesApi={{ list, remove }} />);
    await waitFor(() => expect(list).toHaveBeenCalledTimes(2));
    fireEvent.click(screen.getByRole("button", { name: "Delete a.pdf" }));
    fireEvent.click(await screen.findByRole("button", { name: "Delete file" }));
    await waitFor(() => expect(screen.queryByText("a.pdf")).toBeNull());
    expect(remove).toHaveBeenCalledWith("a");
  });

  it("says so when the chat has no files", async () => {
    render(<ChatFilesPanel botId="f2" botName="Otto" refreshKey={0} filesApi={{ list: vi.fn().mockResolvedValue([]), remove: vi.fn() }} />);
    expect(await screen.findByText(/No files in this chat yet/)).toBeTruthy();
  });
});
