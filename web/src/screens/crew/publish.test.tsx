import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Agent, Workspace } from "../../lib/api/index.js";
import { socketFactory } from "../../lib/chat/fakeSocket.js";
import { ChatHub } from "../../lib/chat/index.js";
import { replacePageChatHub, useCrewState } from "../../lib/hooks/index.js";
import { fakeService } from "../apps/testing.js";
import { CrewScreen, type CrewAgents } from "./CrewScreen.js";
import type { CrewMember } from "./crewLogic.js";

const member: CrewMember = { id: "a", name: "Mira", role: "Helper", color: "chief", eyeColor: "#FFFFFF", expression: "ready", time: "", message: "" };
const agents = (agent: Agent): CrewAgents => ({ agents: [agent], loaded: true, error: undefined, reload: vi.fn(), changed: vi.fn() });

let service: ReturnType<typeof fakeService>;
beforeEach(() => {
  // The profile warms its tools and apps; nothing here needs their answers.
  service = fakeService({});
  const factory = socketFactory();
  replacePageChatHub(new ChatHub({ url: "ws://test", getToken: async () => "tok", createSocket: factory.create }));
});
afterEach(() => {
  cleanup();
  replacePageChatHub(null);
  service.restore();
});

describe("the marketplace rows of a bot's profile", () => {
  // Publishing is its owner's; a published bot is managed instead.
  it.each<[string, Partial<Agent>, string[]]>([
    ["its owner", { access_type: "OWNER" }, ["Publish to marketplace"]],
    ["an editor", { access_type: "EDITOR" }, []],
    ["a viewer", { access_type: "VIEWER" }, []],
    ["its owner, once published", { access_type: "OWNER", published_template_id: "tpl-1" }, ["Manage its template"]],
  ])("%s sees %j", async (_name, over, rows) => {
    const agent = { id: "a", name: "Mira", title: "Helper", model: "auto", ...over } as unknown as Agent;
    const { result } = renderHook(() => useCrewState("a"));
    act(() => result.current.setPanel("settings"));
    render(<CrewScreen agents={agents(agent)} members={[member]} crew={result.current} workspace={{ id: "org-1", name: "Team", type: "TEAM", role: "OWNER" } as Workspace} />);
    await screen.findByRole("button", { name: /Instructions/ });
    const shown = ["Publish to marketplace", "Manage its template"].filter((label) => screen.queryByRole("button", { name: new RegExp(label) }));
    expect(shown).toEqual(rows);
  });
});
