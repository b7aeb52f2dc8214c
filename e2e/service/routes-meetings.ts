// A bot in an online meeting: it joins from the workspace computer as a guest, reads the
// captions and leaves. The stand-in has no call to join: a meeting is "joining" for its first
// second, then "in_call" and reads a caption line every five seconds until it is left or its
// stay limit runs out. Every route checks the login, the workspace and the bot.
import { randomUUID } from "node:crypto";
import { meetingPlatform, STAY_MINUTES } from "../../web/src/screens/profile/meetingLink.ts";
import { agentOf, route, workspaceOf, type Route } from "./access.ts";
import { fail, integer, queryText, text, type Context } from "./http.ts";
import type { MeetingRecord, Store, User } from "./store.ts";

const JOINING_MS = 1000;
const LINE_MS = 5000;
const LINK_MAX = 2000;

const ACTIVE = new Set(["starting", "joining", "lobby", "in_call", "ending"]);

/** The meeting as it stands now: its status follows the time since it was joined. */
function meetingNow(store: Store, meeting: MeetingRecord) {
  const { org_id: _org, user_id: _user, joined_at, max_minutes, left_at, ...fields } = meeting;
  const now = left_at ?? Math.min(store.now(), max_minutes ? joined_at + max_minutes * 60_000 : Infinity);
  const over = left_at !== null || (max_minutes !== null && store.now() >= joined_at + max_minutes * 60_000);
  const elapsed = now - joined_at;
  const status = over ? "ended" : elapsed < JOINING_MS ? "joining" : "in_call";
  return { ...fields, status, detail: null, lines: Math.max(0, Math.floor((elapsed - JOINING_MS) / LINE_MS)) };
}

function meetingOf(store: Store, user: User, id: string): MeetingRecord {
  const meeting = store.meetings.get(id);
  const agent = meeting ? store.agents.get(meeting.agent_id) : undefined;
  if (!meeting || !agent || !store.accessTo(user, agent)) return fail(404, "NOT_FOUND", "meeting not found");
  return meeting;
}

function listMeetings({ store, user, query }: Context) {
  const { workspace } = workspaceOf(store, user, queryText(query, "org_id"));
  const activeOnly = query.get("active") === "true";
  return [...store.meetings.values()]
    .filter((meeting) => meeting.org_id === workspace.id)
    .map((meeting) => meetingNow(store, meeting))
    .filter((meeting) => !activeOnly || ACTIVE.has(meeting.status));
}

function joinMeeting({ store, user, body }: Context) {
  const agent = agentOf(store, user, text(body, "agent_id"));
  const url = text(body, "url", { max: LINK_MAX }).trim();
  const platform = meetingPlatform(url);
  if (!platform) fail(400, "INVALID_MEETING_URL", "only Google Meet and Zoom links can be joined");
  const maxMinutes = body.max_minutes === undefined || body.max_minutes === null ? null : integer(body.max_minutes, "max_minutes", STAY_MINUTES.min, STAY_MINUTES.max);
  const busy = [...store.meetings.values()].some((meeting) => meeting.agent_id === agent.id && ACTIVE.has(meetingNow(store, meeting).status));
  if (busy) fail(409, "MEETING_ACTIVE", "this bot is already in a meeting");
  const meeting: MeetingRecord = {
    id: randomUUID(),
    org_id: agent.org_id,
    agent_id: agent.id,
    user_id: user.id,
    platform: platform!,
    url,
    joined_at: store.now(),
    max_minutes: maxMinutes,
    left_at: null,
  };
  store.meetings.set(meeting.id, meeting);
  return meetingNow(store, meeting);
}

function leaveMeeting({ store, user, params }: Context) {
  const meeting = meetingOf(store, user, params.meeting ?? "");
  if (meeting.left_at === null) meeting.left_at = store.now();
  return meetingNow(store, meeting);
}

export const MEETING_ROUTES: Route[] = [
  route("GET", "/meetings", listMeetings),
  route("POST", "/meetings", joinMeeting),
  route("GET", "/meetings/:meeting", ({ store, user, params }) => meetingNow(store, meetingOf(store, user, params.meeting ?? ""))),
  route("POST", "/meetings/:meeting/leave", leaveMeeting),
];
