import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError, type Agent, type Routine, type RoutineRun, type Schedule } from "../../lib/api/index.js";
import { newRoutineDraft, scheduleSummary, normalizeSchedule, validateRoutineDraft, type RoutineDraft } from "../../lib/routines/index.js";
import { routineOf, runOf, useFakeChatHub } from "../../lib/routines/testing.js";
import { RoutinePanel } from "./RoutinePanel.js";
import { NewRoutineDialog, RoutineForm, ScheduleEditor } from "./RoutineForm.js";
import { BotPicker } from "../marketplace/BotPicker.js";

// The form draws the marketplace's bot picker, the one for every screen; watched to see it is used.
vi.mock("../marketplace/BotPicker.js", async (real) => {
  const { BotPicker: picker } = await real<typeof import("../marketplace/BotPicker.js")>();
  return { BotPicker: vi.fn(picker) };
});

const agent = (id: string, name: string): Agent => ({ id, name, icon: "research:teal" }) as Agent;
const MIRA = agent("bot-mira", "Mira");
const OTTO = agent("bot-otto", "Otto");

const run = (id: string, extra: Partial<RoutineRun> = {}) =>
  runOf(id, { status: "running", started_at: "2025-01-01T10:00:01Z", trigger: "manual", turn_id: `turn-${id}`, ...extra });
const routine = routineOf;

const sockets = useFakeChatHub();
const settle = () => act(async () => {});
afterEach(() => vi.useRealTimers());

function liveLine(): string {
  return document.querySelector(".vesko-schedule-line")!.textContent ?? "";
}

describe("the schedule editor", () => {
  // The live line and the form's check judge the same (normalised) schedule, so they agree.
  it.each<[string, Schedule, string]>([
    ["hourly without every_hours runs every hour", { frequency: "hourly", time: "08:00" }, "Every hour · 8:00 AM–11:59 PM"],
    ["weekly with repeated and unknown days", { frequency: "weekly", time: "09:00", weekdays: [5, 1, 5, 9] }, "Mon, Fri · 9:00 AM"],
    ["weekly with only unknown days", { frequency: "weekly", time: "09:00", weekdays: [7] }, "Not set yet"],
    ["once on a day February lacks", { frequency: "once", time: "09:00", date: "2025-02-31" }, "Not set yet"],
    ["once on a leap day", { frequency: "once", time: "09:00", date: "2028-02-29" }, "Feb 29, 2028 · 9:00 AM"],
    ["monthly without a day", { frequency: "monthly", time: "18:00" }, "Monthly on the 1st · 6:00 PM"],
    ["hourly that stops before it starts", { frequency: "hourly", time: "09:00", every_hours: 2, until: "08:59" }, "Not set yet"],
    ["a time of one digit", { frequency: "daily", time: "9:00" }, "Not set yet"],
  ])("%s: the line reads %s and the check agrees", (_name, schedule, line) => {
    render(<ScheduleEditor id="s" value={schedule} onChange={() => {}} />);
    expect(liveLine()).toBe(line);
    const refused = validateRoutineDraft({ ...newRoutineDraft("b"), name: "n", instructions: "i", timezone: "UTC", schedule }, []).schedule;
    expect(Boolean(refused)).toBe(line === "Not set yet");
    if (!refused) expect(line).toBe(scheduleSummary(normalizeSchedule(schedule)));
  });

  function Editor({ start }: { start: Schedule }) {
    const [value, setValue] = useState(start);
    return <ScheduleEditor id="s" value={value} onChange={setValue} />;
  }

  it("switching frequency keeps the rest and fills what the new one lacks", () => {
    render(<Editor start={{ frequency: "daily", time: "07:15" }} />);
    fireEvent.click(screen.getByRole("button", { name: "Every few hours" }));
    expect((screen.getByLabelText("Every") as HTMLSelectElement).value).toBe("2");
    expect((screen.getByLabelText("From") as HTMLInputElement).value).toBe("07:15");
    expect((screen.getByLabelText("Until") as HTMLInputElement).value).toBe("23:59");
    expect(liveLine()).toBe("Every 2 hours · 7:15 AM–11:59 PM");
    fireEvent.click(screen.getByRole("button", { name: "Weekly" }));
    const days = screen.getByRole("group", { name: "Days of the week" });
    expect(within(days).getAllByRole("button").map((b) => b.textContent)).toEqual(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]);
    expect(within(days).getAllByRole("button", { pressed: true })).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Monthly" }));
    expect((screen.getByLabelText("On the") as HTMLSelectElement).value).toBe("1");
    fireEvent.change(screen.getByLabelText("On the"), { target: { value: "-1" } });
    expect(liveLine()).toBe("Last day of the month · 7:15 AM");
  });
});

describe("the routine form", () => {
  function Form({ start, errors = {} }: { start: Partial<RoutineDraft>; errors?: ReturnType<typeof validateRoutineDraft> }) {
    const [draft, setDraft] = useState<RoutineDraft>({ ...newRoutineDraft(MIRA.id), ...start });
    return <RoutineForm id="f" draft={draft} onChange={(change) => setDraft((now) => ({ ...now, ...change }))} agents={[MIRA, OTTO]} errors={errors} />;
  }

  it("counts what the rule counts: trimmed, shown once fewer than 400 are left, in danger below zero", () => {
    render(<Form start={{ instructions: "" }} />);
    const area = screen.getByLabelText("What it does each time");
    fireEvent.change(area, { target: { value: "a".repeat(3_600) } });
    expect(document.querySelector(".vesko-routine-counter")).toBeNull();
    fireEvent.change(area, { target: { value: `   ${"a".repeat(3_601)}\n\n   ` } });
    expect(document.querySelector(".vesko-routine-counter")!.textContent).toBe("399");
    fireEvent.change(area, { target: { value: "a".repeat(4_001) } });
    const counter = document.querySelector(".vesko-routine-counter")!;
    expect([counter.textContent, counter.classList.contains("vesko-routine-counter-over")]).toEqual(["-1", true]);
    const draft = { ...newRoutineDraft(MIRA.id), name: "n", instructions: "a".repeat(4_001) };
    expect(validateRoutineDraft(draft, []).instructions).toBe("Keep it under 4000 characters.");
  });

  it("picks a bot from the pills and offers the device's zone when another is set", () => {
    render(<Form start={{ agent_id: "", timezone: "Mars/Base" }} />);
    const bots = screen.getByRole("radiogroup", { name: "Bot" });
    expect(BotPicker).toHaveBeenCalled();
    fireEvent.click(within(bots).getByRole("radio", { name: "Otto" }));
    expect(within(bots).getByRole("radio", { checked: true }).textContent).toBe("Otto");
    fireEvent.click(screen.getByRole("button", { name: /^Use this device's/ }));
    expect((screen.getByLabelText("Time zone") as HTMLInputElement).value).not.toBe("Mars/Base");
    expect(screen.queryByRole("button", { name: /^Use this device's/ })).toBeNull();
  });
});

describe("the New routine dialog", () => {
  it("says what is missing only after the first submit, then follows every change", async () => {
    const create = vi.fn(async (body: unknown) => ({ ...routine(), ...(body as object) }) as Routine);
    render(<NewRoutineDialog workspaceId="org" agents={[MIRA, OTTO]} onClose={() => {}} onCreated={() => {}} create={create} />);
    expect(screen.queryByText("Give it a name.")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Create routine" }));
    await settle();
    for (const text of ["Give it a name.", "Pick the bot that runs it.", "Say what the bot should do each time."]) expect(screen.getByText(text)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Briefing" } });
    expect(screen.queryByText("Give it a name.")).toBeNull();
    expect(create).not.toHaveBeenCalled();
  });

  it("creates with trimmed texts and the normalised schedule; a refusal shows its sentence and ends busy", async () => {
    let refuse = true;
    const created: Routine[] = [];
    const create = vi.fn(async (body: unknown) => {
      if (refuse) throw new ApiError("VALIDATION_ERROR", "schedule.every_hours must be at most 12", 400);
      return { ...routine(), ...(body as object) } as Routine;
    });
    render(<NewRoutineDialog workspaceId="org" agents={[MIRA]} onClose={() => {}} onCreated={(r) => created.push(r)} create={create} />);
    // The only bot is chosen already.
    expect(screen.getByRole("radio", { name: "Mira" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "  Briefing  " } });
    fireEvent.change(screen.getByLabelText("What it does each time"), { target: { value: " Sum up my day \n" } });
    fireEvent.click(screen.getByRole("button", { name: "Every few hours" }));
    fireEvent.click(screen.getByRole("button", { name: "Create routine" }));
    await settle();
    expect(screen.getByRole("button", { name: "Create routine" }).hasAttribute("disabled")).toBe(false);
    expect(document.querySelector(".vesko-routine-dialog-foot [role=alert]")).toBeTruthy();
    refuse = false;
    fireEvent.click(screen.getByRole("button", { name: "Create routine" }));
    await settle();
    expect(create).toHaveBeenLastCalledWith(
      expect.objectContaining({ org_id: "org", agent_id: MIRA.id, name: "Briefing", instructions: "Sum up my day", schedule: { frequency: "hourly", time: "09:00", every_hours: 2 } }),
    );
    expect(created).toHaveLength(1);
  });

  it("without bots says so and cannot create", () => {
    render(<NewRoutineDialog workspaceId="org" agents={[]} onClose={() => {}} onCreated={() => {}} create={vi.fn()} />);
    expect(screen.getByText("There are no bots in this workspace yet. Hire one first.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Create routine" }).hasAttribute("disabled")).toBe(true);
  });
});

describe("the routine panel", () => {
  type Calls = NonNullable<Parameters<typeof RoutinePanel>[0]["calls"]>;
  const calls = (over: Partial<Calls> = {}): Calls => ({
    runs: vi.fn(async () => []),
    update: vi.fn(),
    runNow: vi.fn(),
    stop: vi.fn(async () => null),
    remove: vi.fn(),
    ...over,
  }) as Calls;

  /** The panel under a parent that keeps the routine, as the screen does. */
  function Host({ start, api, onChange }: { start: Routine; api: Calls; onChange?: (set: (r: Routine) => void) => void }) {
    const [current, setCurrent] = useState(start);
    onChange?.(setCurrent);
    return <RoutinePanel routine={current} agents={[MIRA]} calls={api} onChanged={setCurrent} onToggle={() => {}} onDeleted={() => {}} onClose={() => {}} />;
  }

  it("keeps every run seen while open in its Runs tab", async () => {
    let set: (r: Routine) => void = () => {};
    render(<Host start={routine({ last_run: run("a") })} api={calls()} onChange={(s) => (set = s)} />);
    await settle();
    act(() => set(routine({ last_run: run("a", { status: "stopped", finished_at: "2025-01-01T10:00:30Z" }) })));
    act(() => set(routine({ last_run: run("b", { created_at: "2025-01-01T11:00:00Z", status: "queued", started_at: null }) })));
    fireEvent.click(screen.getByRole("tab", { name: "Runs" }));
    const rows = within(screen.getByRole("list", { name: "Runs" })).getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector(".vk-status-badge")!.textContent)).toEqual(["Starting…", "Stopped"]);
    expect(rows[1]!.textContent).toContain("Run now · 29s");
  });

  it("ends Stopping… when the stop's answer says the run stopped, with no frame", async () => {
    const stop = vi.fn(async () => run("a", { status: "stopped", finished_at: "2025-01-01T10:00:05Z" }));
    render(<Host start={routine({ last_run: run("a") })} api={calls({ stop })} />);
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: "Activity" }));
    const status = screen.getByText("Running now…").closest("[role=status]") as HTMLElement;
    fireEvent.click(within(status).getByRole("button", { name: "Stop" }));
    expect(within(status).getByRole("button", { name: "Stopping…" })).toBeTruthy();
    await settle();
    expect(stop).toHaveBeenCalledWith("r1");
    // The run is no longer in progress: the status row is gone with it.
    expect(screen.queryByText("Running now…")).toBeNull();
    expect(screen.queryByRole("button", { name: "Stopping…" })).toBeNull();
  });

  it("holds Stopping… after an answer that tells nothing, until the run changes; a refusal ends it with its sentence", async () => {
    let set: (r: Routine) => void = () => {};
    const stop = vi.fn(async () => null);
    render(<Host start={routine({ last_run: run("a") })} api={calls({ stop })} onChange={(s) => (set = s)} />);
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: "Activity" }));
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await settle();
    expect(screen.getByRole("button", { name: "Stopping…" })).toBeTruthy();
    act(() => set(routine({ last_run: run("a", { status: "waiting" }) })));
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();

    stop.mockImplementationOnce(async () => {
      throw new ApiError("FORBIDDEN", "you can only view this bot", 403);
    });
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await settle();
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
    expect(document.querySelector(".vesko-routine-status .vesko-routine-stuck")).toBeTruthy();
  });

  it("Run now shows the new run in the activity; it cannot start while one is in progress", async () => {
    const runNow = vi.fn(async () => run("n", { status: "queued", started_at: null }));
    render(<Host start={routine()} api={calls({ runNow })} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    await settle();
    expect(screen.getByRole("tab", { name: /Activity/ }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("Starting…")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Settings" }));
    expect(screen.getByRole("button", { name: "Running…" }).hasAttribute("disabled")).toBe(true);
  });

  it("saves only what changed, after the check; Discard drops the edits", async () => {
    const update = vi.fn(async (_id: string, body: Record<string, unknown>) => routine({ ...(body as Partial<Routine>) }));
    render(<Host start={routine()} api={calls({ update })} />);
    await settle();
    expect(screen.getByRole("button", { name: "Save" }).hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await settle();
    expect(screen.getByText("Give it a name.")).toBeTruthy();
    expect(update).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Round-up");
    expect(screen.queryByText("Give it a name.")).toBeNull();

    fireEvent.change(screen.getByLabelText("Name"), { target: { value: " Evening round-up " } });
    expect(screen.getByText("Run now uses the saved version.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await settle();
    expect(update).toHaveBeenCalledWith("r1", { name: "Evening round-up" });
    expect(screen.queryByText("Run now uses the saved version.")).toBeNull();
  });

  it("a focus on a run that is not among the runs opens the activity and nothing more", async () => {
    render(
      <RoutinePanel routine={routine()} agents={[]} calls={calls()} onChanged={() => {}} onToggle={() => {}} onDeleted={() => {}} onClose={() => {}}
        focus={{ routineId: "r1", turnId: "turn-gone", nonce: 1 }} />,
    );
    await settle();
    expect(screen.getByRole("tab", { name: "Activity" }).getAttribute("aria-selected")).toBe("true");
    // A removed bot still shows its routine.
    expect(screen.getByText(/^Your bot · Every day/)).toBeTruthy();
  });

  it("a focus on a run shows the message nearest its start, highlighted for a moment", async () => {
    vi.useFakeTimers();
    const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
    const started = "2025-01-01T10:00:00Z";
    const focused = run("a", { status: "done", started_at: started, finished_at: "2025-01-01T10:01:00Z" });
    render(
      <RoutinePanel routine={routine({ last_run: focused })} agents={[MIRA]} calls={calls({ runs: vi.fn(async () => [focused]) })} onChanged={() => {}} onToggle={() => {}} onDeleted={() => {}} onClose={() => {}}
        focus={{ routineId: "r1", turnId: "turn-a", nonce: 7 }} />,
    );
    await tick(0);
    sockets().latest.open();
    await tick(0);
    const item = (id: string, at: string, content: string) => ({ id, sender_type: "AGENT", content, created_at: at, agent_id: MIRA.id });
    sockets().latest.receive({
      type: "session",
      routine_id: "r1",
      messages: [item("m1", "2025-01-01T09:40:00Z", "An earlier run."), item("m2", "2025-01-01T10:00:40Z", "This run."), item("m3", "2025-01-01T10:30:00Z", "A later run.")],
    });
    await tick(0);
    const glowing = () => [...document.querySelectorAll(".vesko-routine-moment-on")].map((el) => el.textContent);
    expect(glowing()).toEqual([]);
    await tick(60);
    expect(glowing()).toHaveLength(1);
    expect(glowing()[0]).toContain("This run.");
    await tick(1_800);
    expect(glowing()).toEqual([]);
  });

  it("draws the run chat's bubbles without reply, edit, files or cards", async () => {
    render(<RoutinePanel routine={routine()} agents={[MIRA]} calls={calls()} onChanged={() => {}} onToggle={() => {}} onDeleted={() => {}} onClose={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: "Activity" }));
    await settle();
    sockets().latest.open();
    await settle();
    const at = "2025-01-01T10:00:00Z";
    sockets().latest.receive({
      type: "session",
      routine_id: "r1",
      messages: [
        { id: "u1", sender_type: "USER", content: "Also check the weekend.", created_at: at },
        {
          id: "a1", sender_type: "AGENT", content: "Checked it.", created_at: at, agent_id: MIRA.id,
          attachments: [{ id: "f1", name: "report.csv", mime: "text/csv", size: 42 }],
          cards: [{ kind: "memory_suggestion", call_id: "c1", memory: { id: "s1", content: "Likes tea", agent_id: MIRA.id } }],
        },
      ],
    });
    await settle();
    expect(screen.getByText("Checked it.")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Copy text" })).toHaveLength(2);
    for (const name of ["Edit message", "Reply"]) expect(screen.queryByRole("button", { name })).toBeNull();
    expect(screen.queryByRole("group", { name: "Memory suggestion" })).toBeNull();
    expect(screen.queryByRole("list", { name: "Files" })).toBeNull();
  });

  it("paused for failures: the alert's Turn on switches it on", async () => {
    const onToggle = vi.fn();
    render(
      <RoutinePanel routine={routine({ enabled: false, paused_reason: "failures" })} agents={[MIRA]} calls={calls()} onChanged={() => {}} onToggle={onToggle} onDeleted={() => {}} onClose={() => {}} />,
    );
    await settle();
    expect(screen.getByText("Off · failed 3 times")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    expect(onToggle).toHaveBeenCalledWith(true);
  });
});

describe("RoutinesScreen focus", () => {
  it("applies a focus once: its routine chosen again later opens as any other choice does", async () => {
    const { RoutinesScreen } = await import("./RoutinesScreen.js");
    const client = await import("../../lib/api/client.js");
    const waiting = new Proxy({}, { get: () => () => new Promise(() => {}) });
    const spy = vi.spyOn(client, "apiClient").mockReturnValue(new Proxy({}, { get: () => waiting }) as unknown as ReturnType<typeof client.apiClient>);
    const list = [routine({ id: "r1", name: "Digest" }), routine({ id: "r2", name: "Report" })];
    const state = { routines: list, loaded: true, error: undefined, reload: vi.fn(), changed: vi.fn(), removed: vi.fn(), setEnabled: vi.fn() } as unknown as Parameters<typeof RoutinesScreen>[0]["routines"];
    render(<RoutinesScreen workspaceId="w1" routines={state} agents={[MIRA]} focus={{ routineId: "r1", turnId: null, nonce: 5 }} />);
    await settle();
    const selectedTab = () => screen.getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true")?.textContent;
    expect(selectedTab()).toBe("Activity");
    const row = (name: string) => screen.getAllByRole("row").find((r) => r.textContent?.includes(name))!;
    fireEvent.click(row("Report"));
    await settle();
    expect(selectedTab()).toBe("Settings");
    fireEvent.click(row("Digest"));
    await settle();
    expect(selectedTab()).toBe("Settings");
    spy.mockRestore();
  });
});
