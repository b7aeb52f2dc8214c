import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Workspace } from "../../lib/api/records.js";
import { HelpMenu, NewMenu, WorkspaceSwitcher } from "./Frame.js";

afterEach(cleanup);

const focused = () => document.activeElement as HTMLElement | null;

const workspace = (id: string, name: string): Workspace => ({ id, name, type: "TEAM", role: "OWNER", status: "ACTIVE" }) as Workspace;

describe("the dashboard's menus", () => {
  const cases = [
    { name: "Help", trigger: "Help", first: /Help center/, next: /Contact support/, last: /Search and shortcuts/, ui: () => <HelpMenu onOpenPalette={() => {}} /> },
    { name: "New", trigger: "New", first: /New bot/, next: /Create group/, last: /Add pin/, ui: () => <NewMenu onHire={() => {}} canManageDepartments={false} onDialog={() => {}} /> },
    {
      name: "Workspaces",
      trigger: /^Workspace: Beta/,
      first: /Beta/,
      next: /New workspace/,
      last: /Workspace settings/,
      ui: () => <WorkspaceSwitcher active={workspace("b", "Beta")} workspaces={[workspace("a", "Alpha"), workspace("b", "Beta")]} onSelect={() => {}} onNewWorkspace={() => {}} onSettings={() => {}} />,
    },
  ];

  it.each(cases)("$name takes the focus on open, follows the arrows and gives the focus back on Escape", ({ trigger, first, next, last, ui }) => {
    render(ui());
    const button = screen.getByRole("button", { name: trigger });
    fireEvent.click(button);
    const menu = screen.getByRole("menu");
    expect(focused()?.textContent).toMatch(first);
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(focused()?.textContent).toMatch(next);
    fireEvent.keyDown(menu, { key: "End" });
    expect(focused()?.textContent).toMatch(last);
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    fireEvent.keyDown(menu, { key: "ArrowUp" });
    expect(focused()?.textContent).toMatch(last);
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(focused()).toBe(button);
  });

  it("skips the disabled department item and runs a chosen item once, closing the menu", () => {
    const onDialog = vi.fn();
    render(<NewMenu onHire={() => {}} canManageDepartments={false} onDialog={onDialog} />);
    fireEvent.click(screen.getByRole("button", { name: "New" }));
    fireEvent.keyDown(screen.getByRole("menu"), { key: "ArrowUp" });
    expect(focused()?.textContent).toMatch(/Add pin/);
    fireEvent.click(screen.getByRole("menuitem", { name: /Create department/ }));
    expect(onDialog).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("menuitem", { name: "Create group" }));
    expect(onDialog).toHaveBeenCalledExactlyOnceWith("group");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("tiles each workspace with the first character of its name", () => {
    render(<WorkspaceSwitcher active={workspace("b", " bright ideas")} workspaces={[workspace("a", "acme studio"), workspace("b", " bright ideas"), workspace("c", "")]} onSelect={() => {}} onNewWorkspace={() => {}} onSettings={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: /^Workspace:/ }));
    const tiles = screen.getAllByRole("menuitemradio").map((item) => item.querySelector(".vk-initials-tile")?.textContent);
    expect(tiles).toEqual(["A", "B", "W"]);
  });
});
