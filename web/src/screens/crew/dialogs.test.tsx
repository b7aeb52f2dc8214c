import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../lib/api/errors.js";
import { errorMessage, type Department, type Group, type Member } from "../../lib/api/index.js";
import type { CrewMember } from "./crewLogic.js";
import { CreateGroupDialog, GroupSettingsDialog, leadBot, offeredPeople, toggled, validateGroup } from "./GroupDialogs.js";
import { AddPinDialog, DeleteDepartmentDialog, DepartmentDialog, filterPinCandidates } from "./SpaceDialogs.js";

afterEach(cleanup);

const bot = (id: string, name = id): CrewMember => ({ id, name, role: "Helper", color: "chief", eyeColor: "#FFFFFF", expression: "ready", time: "", message: "" });
const crew = ["Mira", "Otto", "Lena", "Ivo"].map((name, i) => bot(`b${i + 1}`, name));
const person = (user_id: string, status: Member["status"] = "ACTIVE"): Member => ({ id: `m-${user_id}`, user_id, email: `${user_id}@example.com`, first_name: user_id.toUpperCase(), last_name: null, role: "MEMBER", status });
const refusal = new ApiError("FORBIDDEN", "Only owners and admins can do this", 403);
const settle = () => act(async () => {});
const ids = (n: number) => Array.from({ length: n }, (_, i) => `b${i}`);

describe("group rules", () => {
  it.each([
    { name: "Launch", bots: 2, problems: [] },
    { name: "Launch", bots: 10, problems: [] },
    { name: "Launch", bots: 0, problems: ["Pick at least two bots."] },
    { name: "Launch", bots: 1, problems: ["Pick at least two bots."] },
    { name: "Launch", bots: 11, problems: ["A group can have at most ten bots."] },
    { name: "   ", bots: 1, problems: ["Give the group a name.", "Pick at least two bots."] },
    { name: "x".repeat(80), bots: 3, problems: [] },
    { name: ` ${"x".repeat(80)} `, bots: 3, problems: [] },
    { name: "x".repeat(81), bots: 11, problems: ["Keep the name to 80 characters.", "A group can have at most ten bots."] },
  ])("validateGroup($name.length chars, $bots bots)", ({ name, bots, problems }) => {
    expect(validateGroup(name, ids(bots))).toEqual(problems);
  });

  it.each([
    { chosen: null, picked: [], lead: null },
    { chosen: null, picked: ["a", "b"], lead: "a" },
    { chosen: "b", picked: ["a", "b"], lead: "b" },
    { chosen: "b", picked: ["a", "c"], lead: "a" },
  ])("leadBot($chosen, $picked) is $lead", ({ chosen, picked, lead }) => {
    expect(leadBot(chosen, picked)).toBe(lead);
  });

  it("ticking adds at the end, ticking again removes; only other active members are offered", () => {
    expect(toggled(["a"], "b")).toEqual(["a", "b"]);
    expect(toggled(["a", "b"], "a")).toEqual(["b"]);
    expect(offeredPeople([person("me"), person("ann"), person("bob", "INVITED" as Member["status"])], "me").map((p) => p.user_id)).toEqual(["ann"]);
  });
});

describe("CreateGroupDialog", () => {
  function open(onCreate = vi.fn(async (body: Record<string, unknown>) => ({ id: "g1", ...body }) as unknown as Group), people: Member[] = [person("me")]) {
    const onCreated = vi.fn();
    render(<CreateGroupDialog crew={crew} people={people} me="me" onCreate={onCreate} onCreated={onCreated} onClose={() => {}} />);
    const tick = (name: string) => fireEvent.click(screen.getByRole("checkbox", { name }));
    const submit = () => fireEvent.click(screen.getByRole("button", { name: "Create group" }));
    return { onCreate, onCreated, tick, submit };
  }

  it("sends nothing with one bot ticked, and shows the first problem only after a submit", async () => {
    const { onCreate, tick, submit } = open();
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "Launch" } });
    tick("Mira");
    expect(screen.queryByText("Pick at least two bots.")).toBeNull();
    submit();
    await settle();
    expect(screen.getByText("Pick at least two bots.")).toBeTruthy();
    expect(onCreate).not.toHaveBeenCalled();
  });

  it("creates with the trimmed name and the first picked bot as lead, also in AUTO", async () => {
    const { onCreate, onCreated, tick, submit } = open();
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "  Launch  " } });
    tick("Otto");
    tick("Mira");
    tick("Lena");
    expect(screen.getByText("Bots (3 picked, at least 2)")).toBeTruthy();
    submit();
    await settle();
    expect(onCreate).toHaveBeenCalledWith({ name: "Launch", bot_ids: ["b2", "b1", "b3"], user_ids: [], reply_mode: "AUTO", lead_bot_id: "b2" });
    expect(onCreated).toHaveBeenCalledOnce();
  });

  it("unticking the chosen lead makes the first remaining picked bot the lead", async () => {
    const { onCreate, tick, submit } = open();
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "Launch" } });
    ["Mira", "Otto", "Lena"].forEach(tick);
    fireEvent.click(screen.getByRole("radio", { name: "The lead bot answers" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Lead bot" }), { target: { value: "b3" } });
    tick("Lena");
    submit();
    await settle();
    expect(onCreate).toHaveBeenCalledWith(expect.objectContaining({ reply_mode: "LEAD", bot_ids: ["b1", "b2"], lead_bot_id: "b1" }));
  });

  it("keeps the form and shows the service's sentence when creating fails", async () => {
    const { tick, submit, onCreated } = open(vi.fn(async () => Promise.reject(refusal)));
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "Launch" } });
    tick("Mira");
    tick("Otto");
    submit();
    await settle();
    expect(screen.getByText(errorMessage(refusal))).toBeTruthy();
    expect(onCreated).not.toHaveBeenCalled();
    expect((screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe("Launch");
    expect((screen.getByRole("button", { name: "Create group" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("stops the name at 80 characters and offers People only when someone else is active", () => {
    open(undefined, [person("me"), person("ann")]);
    expect((screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement).maxLength).toBe(80);
    expect(screen.getByText("People (optional)")).toBeTruthy();
    cleanup();
    open();
    expect(screen.queryByText("People (optional)")).toBeNull();
  });
});

describe("GroupSettingsDialog", () => {
  const group = (bots: number, over: Partial<Group> = {}): Group => ({
    id: "g1",
    name: "Launch",
    reply_mode: "AUTO",
    lead_bot_id: null,
    bots: crew.slice(0, bots).map((b) => ({ id: b.id, name: b.name, title: b.role })),
    people: [{ id: "me", name: "Me", role: "OWNER" }, { id: "ann", name: "Ann", role: "MEMBER" }],
    can_manage: true,
    ...over,
  });
  const api = () => ({
    update: vi.fn(async (_id: string, body: Record<string, unknown>) => ({ ...group(3), ...body }) as Group),
    remove: vi.fn(async () => undefined),
    addMembers: vi.fn(async () => group(3)),
    removeBot: vi.fn(async () => group(2)),
    removePerson: vi.fn(async () => group(3)),
    list: vi.fn(),
    create: vi.fn(),
  });
  function open(g: Group, calls = api()) {
    const onChanged = vi.fn();
    const onGone = vi.fn();
    const onClose = vi.fn();
    const view = render(<GroupSettingsDialog group={g} crew={crew} people={[person("me"), person("ann"), person("zed")]} me="me" onChanged={onChanged} onGone={onGone} onClose={onClose} api={calls as never} />);
    return { calls, onChanged, onGone, onClose, view };
  }

  it("offers no Remove on the bots of a two-bot group, nor on the user's own row", () => {
    open(group(2));
    expect(screen.queryByRole("button", { name: "Remove Mira" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove Me" })).toBeNull();
    expect(screen.getByRole("button", { name: "Remove Ann" })).toBeTruthy();
    expect(screen.getByText("Me (you)")).toBeTruthy();
  });

  it("renames, removes a bot and changes who answers through the service, passing its answers on", async () => {
    const { calls, onChanged } = open(group(3));
    const rename = screen.getByRole("button", { name: "Rename" }) as HTMLButtonElement;
    expect(rename.disabled).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "Launch crew " } });
    fireEvent.click(rename);
    await settle();
    expect(calls.update).toHaveBeenCalledWith("g1", { name: "Launch crew" });
    fireEvent.click(screen.getByRole("button", { name: "Remove Otto" }));
    await settle();
    expect(calls.removeBot).toHaveBeenCalledWith("g1", "b2");
    fireEvent.click(screen.getByRole("radio", { name: "The lead bot answers" }));
    await settle();
    expect(calls.update).toHaveBeenLastCalledWith("g1", { reply_mode: "LEAD", lead_bot_id: "b1" });
    expect(onChanged).toHaveBeenCalledTimes(3);
    fireEvent.change(screen.getByRole("combobox", { name: "Add a person" }), { target: { value: "zed" } });
    await settle();
    expect(calls.addMembers).toHaveBeenCalledWith("g1", { user_ids: ["zed"] });
  });

  it("deletes only on a second press, and reopening disarms it", async () => {
    const { calls, view } = open(group(3));
    fireEvent.click(screen.getByRole("button", { name: "Delete group" }));
    expect(calls.remove).not.toHaveBeenCalled();
    view.unmount();
    const { onGone } = open(group(3), calls);
    expect(screen.queryByRole("button", { name: "Delete for everyone" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Delete group" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete for everyone" }));
    await settle();
    expect(calls.remove).toHaveBeenCalledWith("g1");
    expect(onGone).toHaveBeenCalledWith("g1");
  });

  it("leaving removes the user; a refusal stays in the dialog and nothing is gone", async () => {
    const calls = api();
    calls.removePerson.mockRejectedValueOnce(refusal);
    const { onGone } = open(group(3), calls);
    fireEvent.click(screen.getByRole("button", { name: "Leave group" }));
    await settle();
    expect(calls.removePerson).toHaveBeenCalledWith("g1", "me");
    expect(screen.getByText(errorMessage(refusal))).toBeTruthy();
    expect(onGone).not.toHaveBeenCalled();
  });

  it("shows a non-manager the name as text, the radios disabled and no manager controls", () => {
    open(group(3, { can_manage: false }));
    expect(screen.queryByRole("textbox", { name: "Name" })).toBeNull();
    expect((screen.getByRole("radio", { name: "The most relevant bot answers" }) as HTMLInputElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Delete group" })).toBeNull();
    expect(screen.queryByRole("combobox", { name: "Add a bot" })).toBeNull();
    expect(screen.getByRole("button", { name: "Leave group" })).toBeTruthy();
  });
});

describe("DepartmentDialog", () => {
  it("refuses a blank name without sending, and stops at 60 characters", () => {
    const onSave = vi.fn(async () => {});
    render(<DepartmentDialog onSave={onSave} onClose={() => {}} />);
    expect((screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement).maxLength).toBe(60);
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Create department" }));
    expect(screen.getByText("Give the department a name.")).toBeTruthy();
    expect(onSave).not.toHaveBeenCalled();
  });

  it("renaming to the same name still sends it, then closes", async () => {
    const onSave = vi.fn(async () => {});
    const onClose = vi.fn();
    render(<DepartmentDialog initialName="Sales" onSave={onSave} onClose={onClose} />);
    expect(screen.getByRole("dialog", { name: "Rename department" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Rename" }));
    await settle();
    expect(onSave).toHaveBeenCalledWith("Sales");
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("a refusal keeps the dialog open with the sentence and the name", async () => {
    const onClose = vi.fn();
    render(<DepartmentDialog onSave={async () => Promise.reject(refusal)} onClose={onClose} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "Sales" } });
    fireEvent.click(screen.getByRole("button", { name: "Create department" }));
    await settle();
    expect(screen.getByText(errorMessage(refusal))).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe("Sales");
  });

  it("the delete confirmation names the department and deletes it", async () => {
    const onDelete = vi.fn(async () => {});
    const onClose = vi.fn();
    render(<DeleteDepartmentDialog department={{ id: "d1", name: "Sales" }} onDelete={onDelete} onClose={onClose} />);
    expect(screen.getByText("Delete Sales?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Delete department" }));
    await settle();
    expect(onDelete).toHaveBeenCalledWith("d1");
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe("AddPinDialog", () => {
  const groups = [{ id: "g1", name: "Launch", bots: [{}, {}, {}] }] as unknown as Group[];
  const departments: Department[] = [{ id: "d1", name: "Sales", position: 0, bot_ids: [], group_ids: [] }];

  it.each([
    { query: "", pinned: [], names: ["Mira", "Otto", "Launch", "Sales"] },
    { query: "  LA ", pinned: [], names: ["Launch"] },
    { query: "a", pinned: [], names: ["Mira", "Launch", "Sales"] },
    { query: "", pinned: ["bot:b1", "department:d1"], names: ["Otto", "Launch"] },
    { query: "zzz", pinned: [], names: [] },
  ])("offers $names for '$query' with $pinned pinned", ({ query, pinned, names }) => {
    const candidates = [
      { kind: "bot" as const, id: "b1", name: "Mira" },
      { kind: "bot" as const, id: "b2", name: "Otto" },
      { kind: "group" as const, id: "g1", name: "Launch" },
      { kind: "department" as const, id: "d1", name: "Sales" },
    ];
    expect(filterPinCandidates(candidates, query, (kind, id) => pinned.includes(`${kind}:${id}`)).map((c) => c.name)).toEqual(names);
  });

  it("waits for the pin before it closes, and shows a failure instead of closing", async () => {
    let refuse!: (error: unknown) => void;
    const onPin = vi.fn(() => new Promise<void>((_, reject) => (refuse = reject)));
    const onClose = vi.fn();
    render(<AddPinDialog crew={crew.slice(0, 2)} groups={groups} departments={departments} isPinned={() => false} onPin={onPin} onClose={onClose} />);
    expect(screen.getByText("Group · 3 bots")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Launch/ }));
    expect(onPin).toHaveBeenCalledWith("group", "g1");
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: /Mira/ }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => refuse(refusal));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByText(errorMessage(refusal))).toBeTruthy();
    expect((screen.getByRole("button", { name: /Mira/ }) as HTMLButtonElement).disabled).toBe(false);
    onPin.mockImplementationOnce(async () => {});
    fireEvent.click(screen.getByRole("button", { name: /Mira/ }));
    await settle();
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("says when nothing is left, with and without a search", () => {
    render(<AddPinDialog crew={crew.slice(0, 1)} groups={[]} departments={[]} isPinned={() => true} onPin={vi.fn()} onClose={() => {}} />);
    expect(screen.getByText("Nothing left to pin.")).toBeTruthy();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search bots, groups and departments" }), { target: { value: "x" } });
    expect(screen.getByText("Nothing left to pin that matches.")).toBeTruthy();
  });
});
