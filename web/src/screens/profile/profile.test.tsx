import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../lib/api/errors.js";
import { errorMessage, type Agent, type Meeting, type ProactiveSettings } from "../../lib/api/index.js";
import { BotProfile, InlineTextField, accessLabel, lookChange, type ProfileApis } from "./BotProfile.js";
import { AddToMeetingDialog, MeetingChip } from "./Meeting.js";
import { MemoryPage } from "./MemoryPage.js";
import { ProactivePage, watchAfter } from "./ProactivePage.js";
import { meetingPlatform, minutesInput, stayMinutes } from "./meetingLink.js";

afterEach(cleanup);

const refused = () => new ApiError("FORBIDDEN", "you can only view this bot", 403);
const settle = () => act(async () => {});

describe("meeting links", () => {
  it.each([
    ["https://meet.google.com/abc-defg-hij", "google_meet"],
    ["  HTTPS://MEET.GOOGLE.COM/abc-defg-hij  ", "google_meet"],
    ["meet.google.com/abc-defg-hij", "google_meet"],
    ["https://zoom.us/j/123456", "zoom"],
    ["https://us02web.zoom.us/j/123456?pwd=x", "zoom"],
    ["https://evil.example/x.zoom.us/j/1", null],
    ["https://evil.example/x.meet.google.com/abc", null],
    ["https://meet.google.com.evil.example/abc", null],
    ["https://notzoom.us/j/1", null],
    ["https://zoom.us.evil.example/j/1", null],
    ["https://user@zoom.us/j/1", null],
    ["javascript://zoom.us/j/1", null],
    ["ftp://zoom.us/j/1", null],
    ["https://zoom.us/", null],
    ["https://zoom.us", null],
    ["", null],
  ])("%s is %s", (link, platform) => {
    expect(meetingPlatform(link)).toBe(platform);
  });

  it.each([
    ["", undefined],
    ["5", 5],
    ["180", 180],
    ["4", null],
    ["181", null],
  ])("stay limit %j is %j", (text, minutes) => {
    expect(stayMinutes(text)).toBe(minutes);
  });

  it("keeps only digits of what is typed, so letters mean no limit", () => {
    expect(minutesInput("abc")).toBe("");
    expect(minutesInput("1a2 0")).toBe("120");
  });

  it("joins only with a meeting link and a valid stay, sending the minutes only when given", async () => {
    const onJoin = vi.fn(async () => ({}));
    const onClose = vi.fn();
    render(<AddToMeetingDialog botName="Mira" onJoin={onJoin} onClose={onClose} />);
    const join = screen.getByRole("button", { name: "Join" });
    fireEvent.change(screen.getByLabelText("Meeting link"), { target: { value: "https://evil.example/x.zoom.us/j/1" } });
    expect((join as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Meeting link"), { target: { value: " https://zoom.us/j/1 " } });
    fireEvent.change(screen.getByLabelText("Stay at most (minutes, up to 180)"), { target: { value: "4" } });
    expect(screen.getByText("Pick 5 to 180 minutes, or leave it empty.")).toBeTruthy();
    expect((join as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Stay at most (minutes, up to 180)"), { target: { value: "" } });
    fireEvent.click(join);
    await settle();
    expect(onJoin).toHaveBeenCalledWith({ url: "https://zoom.us/j/1" });
    expect(onClose).toHaveBeenCalled();
  });

  const meeting = (over: Partial<Meeting>): Meeting => ({ id: "m", agent_id: "b", platform: "zoom", url: "https://zoom.us/j/1", status: "in_call", detail: null, lines: 0, ...over });
  it.each([
    [meeting({ lines: 12 }), "Mira: In a meeting", "12 lines", true],
    [meeting({ status: "ending" }), "Mira: Writing the summary", null, false],
    [meeting({ status: "failed" }), "Mira: Couldn't join", null, true],
  ])("the chip tells %#", (m, label, lines, leave) => {
    render(<MeetingChip botName="Mira" meeting={m} leaving={false} onLeave={() => {}} />);
    expect(screen.getByRole("status", { name: label })).toBeTruthy();
    expect(screen.queryByText(/ lines$/)?.textContent ?? null).toBe(lines);
    expect(screen.queryByRole("button", { name: "Leave" }) !== null).toBe(leave);
  });
});

describe("InlineTextField", () => {
  it.each([
    ["unchanged", "Mira", false],
    ["blank", "   ", false],
    ["the same after trimming", "  Mira ", false],
    ["changed", "  Nova ", true],
  ])("leaving it %s saves only a real change", async (_name, typed, saves) => {
    const onSave = vi.fn(async () => {});
    render(<InlineTextField label="Name" value="Mira" onSave={onSave} />);
    const field = screen.getByLabelText("Name");
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    await settle();
    expect(onSave.mock.calls).toEqual(saves ? [["Nova"]] : []);
    // Whatever happened, the field shows the stored name again (the host passes a saved one).
    if (!saves) expect((field as HTMLInputElement).value).toBe("Mira");
  });

  it("keeps the text with the sentence when the save fails; Escape drops it", async () => {
    render(<InlineTextField label="Title" value="Writer" onSave={async () => Promise.reject(refused())} />);
    const field = screen.getByLabelText("Title");
    fireEvent.change(field, { target: { value: "Editor" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await settle();
    expect((field as HTMLInputElement).value).toBe("Editor");
    expect(screen.getByRole("alert").textContent).toContain(errorMessage(refused()));
    fireEvent.keyDown(field, { key: "Escape" });
    expect((field as HTMLInputElement).value).toBe("Writer");
  });
});

describe("look change", () => {
  it.each([
    ["the icon only when the name stays", "Mira ", { icon: "heart:coral" }],
    ["the trimmed name when it changed", " Nova ", { icon: "heart:coral", name: "Nova" }],
  ])("saves %s", (_name, name, body) => {
    expect(lookChange({ name: "Mira" }, { character: "heart", colour: "coral" }, name)).toEqual(body);
  });
  it.each([
    ["OWNER", "Owner"],
    ["EDITOR", "Can edit"],
    ["VIEWER", "Can view"],
    ["GUEST", "GUEST"],
  ])("access %s reads %s", (access, label) => expect(accessLabel(access)).toBe(label));
});

const agent = (over: Partial<Agent> = {}): Agent => ({
  id: "b1",
  name: "Mira",
  title: "Writer",
  instruction: "Be kind.",
  icon: "chief",
  model: "auto",
  category: null,
  created_at: "2026-01-05T10:00:00Z",
  updated_at: "2026-02-07T10:00:00Z",
  last_chat_at: null,
  access_type: "OWNER",
  upgrade_available: false,
  published_template_id: null,
  source_template_id: null,
  source_version: null,
  ...over,
});

function fakeApis(over: { update?: (bot: string, body: object) => Promise<Agent> } = {}) {
  const update = vi.fn(over.update ?? (async (_bot: string, body: object) => agent(body as Partial<Agent>)));
  const apis = {
    agentsApi: { update, memory: vi.fn(async () => []), updateMemory: vi.fn(), forgetMemory: vi.fn(), wipeMemory: vi.fn() },
    proactiveApi: { get: vi.fn(async () => ({ enabled: false, watch: [], daily_cap: 3, runs_today: 0 })), update: vi.fn() },
    toolsApi: { agentTools: vi.fn(async () => ({ system: [], optional: [] })), permissions: vi.fn(async () => []), setAgentTools: vi.fn(), removePermission: vi.fn() },
    mcpApi: { agentServers: vi.fn(async () => ({ servers: [] })), servers: vi.fn(async () => []), setAgentServers: vi.fn() },
  };
  return { apis: apis as unknown as ProfileApis, update, raw: apis };
}

const models = async () => ({ auto: { model: { name: "Swift" } }, models: [{ key: "atlas-4", name: "Atlas 4", provider_name: "Lumen" }] });

describe("BotProfile", () => {
  it("gives an editor the look button, the fields and the sections; a save reaches onSaved", async () => {
    const { apis, update } = fakeApis();
    const onSaved = vi.fn();
    render(<BotProfile face={{ color: "chief" }} agent={agent()} onSaved={onSaved} onDelete={() => {}} workspaceId="w" apis={apis} loadModels={models} />);
    await settle();
    expect(screen.getByRole("button", { name: "Change look" })).toBeTruthy();
    for (const name of ["Brain", "Knows", "On its own", "About", "Danger"]) expect(screen.getByRole("region", { name })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Marketplace" })).toBeNull();
    expect(screen.getByText("Jan 5, 2026")).toBeTruthy();
    const field = screen.getByLabelText("Title");
    fireEvent.change(field, { target: { value: "Lead writer" } });
    fireEvent.blur(field);
    await settle();
    expect(update).toHaveBeenCalledWith("b1", { title: "Lead writer" });
    expect(onSaved).toHaveBeenCalledWith(expect.objectContaining({ title: "Lead writer" }));
    // The tools page's caches are warmed as the profile opens.
    expect((apis.toolsApi.agentTools as ReturnType<typeof vi.fn>)).toHaveBeenCalledWith("b1");
  });

  it("shows a viewer everything read-only, without Delete", async () => {
    const { apis } = fakeApis();
    render(<BotProfile face={{ color: "chief" }} agent={agent({ access_type: "VIEWER" })} onSaved={() => {}} workspaceId="w" apis={apis} loadModels={models} />);
    await settle();
    expect(screen.queryByRole("button", { name: "Change look" })).toBeNull();
    expect((screen.getByLabelText("Name") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText("Title") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Can view")).toBeTruthy();
    expect(screen.queryByText("Delete bot")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Instructions/ }));
    expect(screen.getByLabelText("Instructions").hasAttribute("readonly")).toBe(true);
    expect(screen.queryByRole("button", { name: "Save instructions" })).toBeNull();
  });

  it("saves instructions only when they really change, and keeps the text on a refusal", async () => {
    const { apis, update } = fakeApis({ update: async () => Promise.reject(refused()) });
    render(<BotProfile face={{ color: "chief" }} agent={agent()} onSaved={() => {}} workspaceId="w" apis={apis} loadModels={models} />);
    fireEvent.click(screen.getByRole("button", { name: /Instructions/ }));
    const save = screen.getByRole("button", { name: "Save instructions" });
    const area = screen.getByLabelText("Instructions");
    fireEvent.change(area, { target: { value: "  Be kind.  " } });
    expect((save as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(area, { target: { value: " Be brief. " } });
    fireEvent.click(save);
    await settle();
    expect(update).toHaveBeenCalledWith("b1", { instruction: "Be brief." });
    expect((area as HTMLInputElement).value).toBe(" Be brief. ");
    expect(screen.getByRole("alert").textContent).toContain(errorMessage(refused()));
  });
});

describe("Proactive page", () => {
  it("rebuilds the watch list in the fixed order", () => {
    expect(watchAfter(["routines", "calendar"], "email", true)).toEqual(["calendar", "email", "routines"]);
    expect(watchAfter(["calendar", "email"], "calendar", false)).toEqual(["email"]);
  });

  const page = (settings: ProactiveSettings, update = vi.fn(async (_bot: string, body: object) => ({ ...settings, ...body }) as ProactiveSettings)) => {
    render(<ProactivePage botId={`b-${Math.random()}`} botName="Mira" proactiveApi={{ get: async () => settings, update }} />);
    return update;
  };

  it.each([
    [{ enabled: true, watch: [], daily_cap: 10, runs_today: 2 }, "10 times", { fewer: false, more: true }],
    [{ enabled: true, watch: [], daily_cap: 1, runs_today: 0 }, "1 time", { fewer: true, more: false }],
    [{ enabled: false, watch: [], daily_cap: 5, runs_today: 0 }, "5 times", { fewer: true, more: true }],
  ] as const)("the cap %# reads right and its buttons stop at the ends, or when it is off", async (settings, label, disabled) => {
    page({ ...settings, watch: [...settings.watch] });
    await settle();
    expect(screen.getByText(label)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Fewer times a day" }).hasAttribute("disabled")).toBe(disabled.fewer);
    expect(screen.getByRole("button", { name: "More times a day" }).hasAttribute("disabled")).toBe(disabled.more);
    expect((screen.getByRole("switch", { name: "Let Mira start on things by itself" }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole("checkbox", { name: /Calendar/ }).hasAttribute("disabled")).toBe(!settings.enabled);
  });

  it("saves the whole settings with the device's time zone and shows the answer", async () => {
    const update = page({ enabled: true, watch: ["routines"], daily_cap: 3, runs_today: 1 });
    await settle();
    fireEvent.click(screen.getByRole("checkbox", { name: /Calendar/ }));
    await settle();
    expect(update).toHaveBeenCalledWith(expect.any(String), expect.objectContaining({ enabled: true, watch: ["calendar", "routines"], daily_cap: 3, timezone: Intl.DateTimeFormat().resolvedOptions().timeZone }));
    expect((screen.getByRole("checkbox", { name: /Calendar/ }) as HTMLInputElement).checked).toBe(true);
  });
});

describe("Memory page", () => {
  it("edits and forgets on the local copy, and wiping loads the list again", async () => {
    const items = [
      { id: "m1", content: "Likes tea", agent_id: "b", shared: false, replaces_id: null, source: "ASSISTANT" as const, created_at: "", updated_at: "2026-03-02T10:00:00Z" },
      { id: "m2", content: "Works late", agent_id: "b", shared: false, replaces_id: null, source: "USER" as const, created_at: "", updated_at: "2026-03-02T10:00:00Z" },
    ];
    let stored = [...items];
    const agentsApi = {
      memory: vi.fn(async () => stored),
      updateMemory: vi.fn(async (_b: string, id: string, content: string) => ({ ...items.find((m) => m.id === id)!, content })),
      forgetMemory: vi.fn(async () => ({})),
      wipeMemory: vi.fn(async () => {
        stored = [];
        return {};
      }),
    };
    render(<MemoryPage botId={`b-${Math.random()}`} botName="Mira" agentsApi={agentsApi} />);
    await settle();
    expect(screen.getByText("Learned in chat · March 2, 2026")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Edit" })[0]!);
    fireEvent.change(screen.getByLabelText("Edit memory"), { target: { value: "Likes green tea" } });
    fireEvent.keyDown(screen.getByLabelText("Edit memory"), { key: "Enter" });
    await settle();
    expect(screen.getByText("Likes green tea")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Forget" })[1]!);
    await settle();
    expect(screen.queryByText("Works late")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Wipe its memory of you" }));
    fireEvent.click(screen.getByRole("button", { name: "Wipe memory" }));
    await settle();
    expect(agentsApi.memory).toHaveBeenCalledTimes(2);
    expect(screen.getByText(/Nothing yet. As you chat, Mira saves/)).toBeTruthy();
  });
});
