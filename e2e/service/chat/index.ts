// The stand-in's chat WebSocket at /api/v1/chat/ws. Every action carries an access token that
// is checked against the store, and every thread or workspace it names is checked against the
// user's membership, as the real service does. Bot turns are scripted (turns.json) and
// deterministic: the message text picks the script, and a script that asks for a permission or
// a question waits until the page answers it. What a script makes (a file, a page, a memory
// suggestion, a browser tab) is made in the asking user's own workspace, for the bot answering. A script that uses an optional tool the bot has
// switched off becomes a refusal. In a group chat the bots answer one after another: the
// bots mentioned, in the order mentioned, else the one the group's reply mode picks. What
// needs the user, gets stuck or took long becomes a notification of the user, as the service
// would send.

import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import type { EventEmitter } from "node:events";
import type { IncomingMessage, Server } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";
import { auditAnswer, auditRequestEnded, auditTurnFrame } from "../routes-audit.ts";
import { spendUsage, usageRefusal } from "../routes-billing.ts";
import { enacted } from "./effects.ts";
import { NO_ROUTINE_TURNS, TOOL_CATALOG, type Agent, type GroupRecord, type HistoryItem, type RoutineRecord, type RoutineTurnStatus, type Store, type User } from "../store.ts";

export const CHAT_PATH = "/api/v1/chat/ws";
/** The longest message text, in characters. */
export const MESSAGE_MAX = 32_000;
/** The largest frame the socket reads at all; a larger one closes the connection (1009). */
export const FRAME_MAX_BYTES = 1024 * 1024;
export const DECISIONS = ["allow_once", "always", "deny"] as const;
/** The gap between two frames of a scripted turn. */
export const FRAME_GAP_MS = 10;

type Frame = Record<string, unknown> & { type: string };
interface AwaitStep {
  await: "permission" | "input";
  call_id: string;
}
interface PauseStep {
  pause_ms: number;
}
/** Its steps `repeat` times over, written once in the script file (long replies for benchmarks). */
interface RepeatStep {
  repeat: number;
  steps: ScriptStep[];
}
type ScriptStep = Frame | AwaitStep | PauseStep;

const isAwait = (step: ScriptStep): step is AwaitStep => typeof (step as Partial<AwaitStep>).await === "string";
const isPause = (step: ScriptStep): step is PauseStep => typeof (step as Partial<PauseStep>).pause_ms === "number";
interface Script {
  trigger: string;
  frames: ScriptStep[];
}

const isRepeat = (step: unknown): step is RepeatStep => typeof (step as Partial<RepeatStep>).repeat === "number";
const unrolled = (steps: Array<ScriptStep | RepeatStep>): ScriptStep[] =>
  steps.flatMap((step) => (isRepeat(step) ? Array.from({ length: step.repeat }, () => unrolled(step.steps)).flat() : [step]));

const SCRIPTS: Record<string, Script> = Object.fromEntries(
  Object.entries(JSON.parse(readFileSync(new URL("./turns.json", import.meta.url), "utf8")) as Record<string, Script>).map(
    ([name, script]) => [name, { ...script, frames: unrolled(script.frames) }],
  ),
);

/** The script a message asks for: the first whose trigger word it contains, else the plain one. */
export function scriptFor(text: string): string {
  const lower = text.toLowerCase();
  for (const [name, script] of Object.entries(SCRIPTS)) {
    if (script.trigger && lower.includes(script.trigger)) return name;
  }
  return "plain";
}

/**
 * The script as the bot can run it: one that starts an optional tool the bot does not have
 * switched on says so instead of using it.
 */
export function scriptForBot(frames: readonly ScriptStep[], toolKeys: readonly string[]): ScriptStep[] {
  for (const step of frames) {
    const tool = TOOL_CATALOG.find((entry) => entry.kind === "optional" && entry.key === (step as Frame).tool);
    if ((step as Frame).type === "tool_start" && tool && !toolKeys.includes(tool.key)) {
      return [
        { type: "queued" },
        { type: "delta", text: `I can't do that here: ${tool.name} is switched off for me.` },
        { type: "done" },
      ];
    }
  }
  return [...frames];
}

/**
 * The bots of a group that answer a message, in order: those mentioned as "@Name", in the order
 * mentioned; else the lead bot in LEAD mode; else the most relevant one, the first whose name or
 * title appears in the text, or the group's first bot.
 */
export function groupResponders<T extends { id: string; name: string; title: string }>(bots: readonly T[], group: Pick<GroupRecord, "reply_mode" | "lead_bot_id">, message: string): T[] {
  const lower = message.toLowerCase();
  const mentioned = bots
    .map((bot) => ({ bot, at: mentionIndex(lower, bot.name.toLowerCase()) }))
    .filter((entry) => entry.at >= 0)
    .sort((a, b) => a.at - b.at)
    .map((entry) => entry.bot);
  if (mentioned.length > 0) return mentioned;
  const lead = group.reply_mode === "LEAD" ? bots.find((bot) => bot.id === group.lead_bot_id) : undefined;
  if (lead) return [lead];
  const words = (text: string) => text.toLowerCase().split(/[^\p{L}\p{N}]+/u).filter((word) => word.length > 2);
  const said = new Set(words(message));
  const relevant = bots.find((bot) => [...words(bot.name), ...words(bot.title)].some((word) => said.has(word)));
  const first = relevant ?? bots[0];
  return first ? [first] : [];
}

/** Where "@name" stands in the text as a whole mention (not the start of a longer name), or -1. */
function mentionIndex(text: string, name: string): number {
  let from = 0;
  for (;;) {
    const at = text.indexOf(`@${name}`, from);
    if (at < 0) return -1;
    const next = text[at + name.length + 1];
    if (next === undefined || !/[\p{L}\p{N}]/u.test(next)) return at;
    from = at + 1;
  }
}

interface Waiting {
  kind: "permission" | "input";
  callId: string;
  /** The request frame the turn waits on (the approvals list shows it). */
  request: Frame | null;
  askedAt: string;
  expiry: ReturnType<typeof setTimeout> | null;
}

interface Connection {
  ws: WebSocket;
  userId: string | null;
  orgs: Set<string>;
}

interface Turn {
  id: string;
  userId: string;
  agent: Agent;
  thread: string;
  /** The group chat the turn answers in, or null for a bot's own chat. */
  groupId: string | null;
  /** Runs when the turn is done: the next bot of a group answers. */
  after: (() => void) | null;
  script: ScriptStep[];
  next: number;
  waiting: Waiting | null;
  startedAt: number;
  timer: ReturnType<typeof setTimeout> | null;
  text: string;
  steps: string[];
  cards: unknown[];
  attachments: unknown[];
  /** The user's message that started the turn; a routine run starts without one. */
  userItem: HistoryItem | null;
  /** The turn's content frames sent so far. */
  told: Frame[];
  /** Set for a turn in a routine's thread: every frame names the routine. */
  routineId?: string;
  /** A routine run's turn reports its status here as it changes. */
  onStatus?: (status: RoutineTurnStatus, text: string) => void;
  reported?: RoutineTurnStatus;
}

export interface LoggedAction {
  user_id: string | null;
  action: Record<string, unknown>;
  at: string;
}

export interface ChatSocketControls {
  /** Closes every chat connection, as a network drop would. */
  dropAll(): void;
  /** Sends a frame to every connection, or to the connections of one user. */
  push(frame: Frame, userId?: string): void;
  /** Holds the next frame of any scripted turn back by this many milliseconds. */
  delayNext(ms: number): void;
  /** Every action received, without its token and with secret answers masked. */
  actions(): LoggedAction[];
  /** The turns held for the page's answer with none of their frames on its way, as turn and call ids. */
  waiting(): Array<{ turn_id: string; call_id: string }>;
  /** How many chat connections of the user are open. */
  connectionsOf(userId: string): number;
  /** Forgets histories, running turns and the action log. */
  reset(): void;
  /** Stops the socket server (for tests that own the HTTP server). */
  close(): void;
}

const WORKSPACE_EVENTS = [
  "agents_changed",
  "routines_changed",
  "page_changed",
  "groups_changed",
  "departments_changed",
  "pins_changed",
] as const;

interface ChatOf {
  agent: Agent;
  thread: string;
  /** How the chat's frames name it. */
  target: { agent_id: string } | { routine_id: string };
  routineId?: string;
}

function str(value: unknown): string {
  return typeof value === "string" ? value : "";
}

interface ChatService {
  controls: ChatSocketControls;
  onUpgrade: (req: IncomingMessage, socket: Duplex, head: Buffer) => void;
  servers: Set<Server>;
}

// One chat service per store, so the servers of one stand-in (IPv4 and IPv6 loop-back) share
// the same histories, turns and connections.
const services = new WeakMap<Store, ChatService>();

/**
 * Serves the chat socket on `server`'s upgrade path. Every server attached with the same store
 * shares one chat service; the controls returned are that service's.
 */
export function attachChatSocket(server: Server, store: Store): ChatSocketControls {
  let service = services.get(store);
  if (!service) services.set(store, (service = createChatService(store)));
  if (!service.servers.has(server)) {
    service.servers.add(server);
    server.on("upgrade", service.onUpgrade);
  }
  return service.controls;
}

/** The test controls of the store's chat socket, once a server has been attached. */
export function chatControls(store: Store): ChatSocketControls | undefined {
  return services.get(store)?.controls;
}

function createChatService(store: Store): ChatService {
  const servers = new Set<Server>();
  const wss = new WebSocketServer({ noServer: true, maxPayload: FRAME_MAX_BYTES });
  const connections = new Set<Connection>();
  const turns = new Map<string, Turn>();
  let log: LoggedAction[] = [];
  let extraDelay = 0;

  const threadOf = (userId: string, agentId: string) => `${userId}|${agentId}`;
  // One thread per routine, shared by everyone who sees its bot; the bot's id ends it, as in
  // every thread, so removing the bot's workspace removes it too.
  const routineThreadOf = (routine: RoutineRecord) => `routine:${routine.id}|${routine.agent_id}`;
  const groupThreadOf = (groupId: string) => `group:${groupId}`;
  const historyOf = (thread: string) => store.historyOf(thread);

  const send = (conn: Connection, frame: Frame) => {
    if (conn.ws.readyState === conn.ws.OPEN) conn.ws.send(JSON.stringify(frame));
  };
  const toUser = (userId: string, frame: Frame, except?: Connection) => {
    for (const conn of connections) if (conn.userId === userId && conn !== except) send(conn, frame);
  };

  /** The users who follow a turn: its sender, and in a group chat every person still in the group. */
  const audienceOf = (turn: Turn): string[] => {
    const group = turn.groupId ? store.groups.get(turn.groupId) : undefined;
    const people = group ? group.user_ids.filter((id) => store.activeMembership(id, group.org_id)) : [];
    return [...new Set([turn.userId, ...people])];
  };
  const toTurn = (turn: Turn, frame: Frame, except?: Connection) => {
    for (const userId of audienceOf(turn)) toUser(userId, frame, except);
  };
  /** The thread a turn's frames name: the group (and the bot speaking), the routine, or the bot. */
  const target = (turn: Turn) =>
    turn.groupId
      ? { group_id: turn.groupId, agent_id: turn.agent.id }
      : { agent_id: turn.agent.id, ...(turn.routineId ? { routine_id: turn.routineId } : {}) };

  // ---- scripted turns ---------------------------------------------------------------------

  const schedule = (turn: Turn, ms: number) => {
    const wait = ms + extraDelay;
    extraDelay = 0;
    turn.timer = setTimeout(() => advance(turn), wait);
  };

  /** A routine run's status, told once per change, with what the bot said (or what went wrong). */
  const report = (turn: Turn, status: RoutineTurnStatus, said = turn.text) => {
    if (!turn.onStatus || turn.reported === status) return;
    turn.reported = status;
    turn.onStatus(status, said);
  };

  const emit = (turn: Turn, step: Frame) => {
    // What the frame stands for (a file, a page, a memory, a browser tab) is made for this
    // turn's bot and user before the frame goes out.
    const frame: Frame = { ...enacted({ store, agent: turn.agent, userId: turn.userId }, step), turn_id: turn.id, ...target(turn) };
    if (frame.type === "bot_talk_start" && frame.from === "self") frame.from = turn.agent.name;
    switch (frame.type) {
      case "delta":
        turn.text += str(frame.text);
        break;
      case "step":
        turn.steps.push(str(frame.text));
        turn.text = "";
        break;
      case "card":
        turn.cards.push({ ...(frame.card as object), call_id: frame.call_id });
        break;
      case "attachment":
        turn.attachments.push(frame.file);
        break;
      case "done":
        frame.message_id = `msg-${randomUUID()}`;
        finish(turn, str(frame.message_id));
        break;
      case "error":
        end(turn);
        report(turn, "failed", str(frame.message) || turn.text);
        break;
    }
    if (frame.type !== "done" && frame.type !== "error" && frame.type !== "queued") {
      turn.told.push(frame);
      if (!turn.waiting) report(turn, "running");
    }
    toTurn(turn, frame);
    tellUser(turn, frame);
    auditTurnFrame(store, turn, frame);
  };

  /** The notification a frame of a turn makes, if any: what needs the user, a stuck turn, a long one done. */
  const tellUser = (turn: Turn, frame: Frame) => {
    const bot = turn.agent.name;
    const about = {
      agent_id: turn.agent.id,
      org_id: turn.agent.org_id,
      data: {
        agent_id: turn.agent.id,
        org_id: turn.agent.org_id,
        turn_id: turn.id,
        ...(turn.routineId ? { screen: "routine", routine_id: turn.routineId } : turn.groupId ? { screen: "group", group_id: turn.groupId } : {}),
      },
    };
    if (frame.type === "permission_request") {
      const payment = frame.payment as { merchant?: unknown } | undefined;
      const title = payment ? `${bot} asks to pay ${str(payment.merchant) || "a payment"}` : `${bot} needs your OK`;
      store.notify(turn.userId, { kind: "approval", title, body: str(frame.summary) || str(frame.name), ...about });
    } else if (frame.type === "input_request") {
      store.notify(turn.userId, { kind: "approval", title: `${bot} has a question`, body: str(frame.title) || str(frame.message), ...about });
    } else if (frame.type === "error") {
      store.notify(turn.userId, { kind: "failure", title: `${bot} got stuck`, body: str(frame.message), ...about });
    } else if (frame.type === "done" && store.now() - turn.startedAt >= store.longTurnSeconds * 1000) {
      store.notify(turn.userId, { kind: "reply", title: `${bot} is done`, body: turn.text.trim().slice(0, 140), ...about });
    }
  };

  /** The turn now waits for the user's answer to `callId`; unanswered, it expires. */
  const wait = (turn: Turn, kind: Waiting["kind"], callId: string) => {
    const request = [...turn.told].reverse().find((frame) => frame.call_id === callId && frame.type.endsWith("_request")) ?? null;
    const waiting: Waiting = { kind, callId, request, askedAt: store.iso(), expiry: null };
    waiting.expiry = setTimeout(() => {
      if (turn.waiting !== waiting) return;
      turn.waiting = null;
      auditRequestEnded(store, turn.id, callId, null);
      emit(turn, { type: "error", code: "PERMISSION_EXPIRED", message: "That request waited too long and expired.", call_id: callId });
    }, store.approvalSeconds * 1000);
    turn.waiting = waiting;
    report(turn, "waiting");
  };

  const stopWaiting = (turn: Turn) => {
    if (turn.waiting?.expiry) clearTimeout(turn.waiting.expiry);
    turn.waiting = null;
  };

  const advance = (turn: Turn) => {
    turn.timer = null;
    if (!turns.has(turn.id)) return;
    const step = turn.script[turn.next];
    if (!step) return;
    turn.next += 1;
    if (isAwait(step)) {
      wait(turn, step.await, step.call_id);
      return;
    }
    if (isPause(step)) {
      schedule(turn, step.pause_ms);
      return;
    }
    emit(turn, step as Frame);
    if (!turns.has(turn.id)) return;
    // A wait that follows a request starts with the request, so an answer that comes at once
    // is not missed.
    const following = turn.script[turn.next];
    if (following && isAwait(following)) {
      turn.next += 1;
      wait(turn, following.await, following.call_id);
      return;
    }
    // A pause written after a frame takes the place of the usual gap.
    if (following && isPause(following)) {
      turn.next += 1;
      schedule(turn, following.pause_ms);
      return;
    }
    schedule(turn, FRAME_GAP_MS);
  };

  const end = (turn: Turn) => {
    if (turn.timer) clearTimeout(turn.timer);
    stopWaiting(turn);
    turns.delete(turn.id);
  };

  const finish = (turn: Turn, messageId: string) => {
    end(turn);
    report(turn, "done");
    historyOf(turn.thread).push({
      id: messageId,
      sender_type: "AGENT",
      content: turn.text,
      created_at: store.iso(),
      agent_id: turn.agent.id,
      ...(turn.steps.length ? { steps: turn.steps } : {}),
      ...(turn.cards.length ? { cards: turn.cards } : {}),
      ...(turn.attachments.length ? { attachments: turn.attachments } : {}),
    });
    store.changed();
    turn.after?.();
  };

  /** Replaces what is left of a waiting turn's script and carries on. */
  const resume = (turn: Turn, rest?: ScriptStep[]) => {
    stopWaiting(turn);
    report(turn, "running");
    if (rest) {
      turn.script = rest;
      turn.next = 0;
    }
    schedule(turn, FRAME_GAP_MS);
  };

  /** Sends a frame of the turn to its user and keeps it for a page that re-opens the thread. */
  const tell = (turn: Turn, frame: Frame) => {
    turn.told.push(frame);
    toTurn(turn, frame);
  };

  /** Ends a turn where it is: what the bot wrote so far is kept, unless the message is withdrawn. */
  const stopTurn = (turn: Turn, discard: boolean) => {
    end(turn);
    if (discard && turn.userItem) {
      const list = historyOf(turn.thread);
      const at = list.indexOf(turn.userItem);
      if (at >= 0) list.splice(at, 1);
    } else if (turn.text !== "" || turn.steps.length > 0) {
      historyOf(turn.thread).push({ id: `msg-${randomUUID()}`, sender_type: "AGENT", content: turn.text, created_at: store.iso(), agent_id: turn.agent.id });
    }
    store.changed();
    toTurn(turn, { type: "done", turn_id: turn.id, ...target(turn), stopped: true });
    report(turn, "stopped");
  };

  /**
   * A new turn of `thread`, its script picked by `said`; a script that starts queued tells that
   * through `tellQueued` at once. The caller schedules its first frame.
   */
  const startTurn = (
    fields: Pick<Turn, "userId" | "agent" | "thread" | "userItem" | "routineId" | "onStatus">,
    said: string,
    tellQueued: (frame: Frame) => void,
  ): Turn => {
    const turn = newTurn(fields, scriptOf(fields.agent, said));
    if (isQueued(turn.script[0])) {
      turn.next = 1;
      tellQueued({ type: "queued", turn_id: turn.id, ...target(turn) });
    }
    return turn;
  };

  // A routine run is a turn of the routine's thread that no message started: its instructions
  // pick the script, and its status goes back to the run as it changes.
  store.routineTurns = {
    start({ routine, agent, userId, onStatus }) {
      const fields = { userId, agent, thread: routineThreadOf(routine), userItem: null, routineId: routine.id, onStatus };
      const turn = startTurn(fields, routine.instructions, (frame) => toUser(userId, frame));
      schedule(turn, FRAME_GAP_MS);
      return turn.id;
    },
    stop(turnId) {
      const turn = turns.get(turnId);
      if (!turn) return false;
      stopTurn(turn, false);
      return true;
    },
  };

  const newTurn = (fields: Pick<Turn, "userId" | "agent" | "thread" | "userItem"> & Partial<Pick<Turn, "groupId" | "routineId" | "onStatus">>, script: ScriptStep[]): Turn => {
    const turn: Turn = {
      groupId: null,
      after: null,
      ...fields,
      id: `turn-${randomUUID()}`,
      script,
      next: 0,
      waiting: null,
      startedAt: store.now(),
      timer: null,
      text: "",
      steps: [],
      cards: [],
      attachments: [],
      told: [],
    };
    turns.set(turn.id, turn);
    return turn;
  };

  const scriptOf = (agent: Agent, text: string) => scriptForBot(SCRIPTS[scriptFor(text)]!.frames, store.botSettings.get(agent.id)?.tool_keys ?? []);
  const isQueued = (step: ScriptStep | undefined) => !!step && "type" in step && step.type === "queued";

  // ---- actions ----------------------------------------------------------------------------

  const fail = (conn: Connection, code: string, message: string, extra: Record<string, unknown> = {}) =>
    send(conn, { type: "error", code, message, ...extra });

  /** The group chat an action names, when the caller is one of its people. */
  const groupFor = (conn: Connection, user: User, action: Record<string, unknown>): GroupRecord | null => {
    const group = store.groups.get(str(action.group_id));
    if (!group || !group.user_ids.includes(user.id) || !store.activeMembership(user.id, group.org_id)) {
      fail(conn, "NOT_FOUND", "That chat was not found.", pick(action, ["group_id"]));
      return null;
    }
    return group;
  };

  /**
   * The chat an action names: a bot's chat with the user, or a routine's thread, which whoever
   * sees the routine's bot may read and write to. Anything else is missing.
   */
  const chatFor = (conn: Connection, user: User, action: Record<string, unknown>): ChatOf | null => {
    if (typeof action.routine_id === "string") {
      const routine = store.routines.get(action.routine_id);
      const agent = routine ? store.agents.get(routine.agent_id) : undefined;
      if (!routine || !agent || agent.org_id !== routine.org_id || store.accessTo(user, agent) === null) {
        fail(conn, "NOT_FOUND", "That chat was not found.", pick(action, ["routine_id"]));
        return null;
      }
      return { agent, thread: routineThreadOf(routine), target: { routine_id: routine.id }, routineId: routine.id };
    }
    if (typeof action.group_id === "string") {
      fail(conn, "NOT_FOUND", "That chat was not found.", pick(action, ["group_id"]));
      return null;
    }
    const agent = store.agents.get(str(action.agent_id));
    if (!agent || store.accessTo(user, agent) === null) {
      fail(conn, "NOT_FOUND", "That bot was not found.", pick(action, ["agent_id"]));
      return null;
    }
    return { agent, thread: threadOf(user.id, agent.id), target: { agent_id: agent.id } };
  };

  // The caller's turn, with a bot they still reach: someone who left the workspace answers
  // none of its requests.
  const ownTurn = (user: User, action: Record<string, unknown>) => {
    const turn = turns.get(str(action.turn_id));
    return turn && turn.userId === user.id && store.accessTo(user, turn.agent) !== null ? turn : undefined;
  };

  const answerTarget = (turn: Turn | undefined, action: Record<string, unknown>) => ({
    turn_id: str(action.turn_id),
    call_id: str(action.call_id),
    ...(turn ? target(turn) : pick(action, ["agent_id", "routine_id", "group_id"])),
  });

  /**
   * The caller's turn that waits for this answer. An answer to a request that is no longer
   * waiting (answered already, expired, ended, or never the caller's) is refused as expired.
   */
  const waitingTurn = (conn: Connection, user: User, action: Record<string, unknown>, kind: Waiting["kind"]) => {
    const turn = ownTurn(user, action);
    if (!turn || turn.waiting?.kind !== kind || turn.waiting.callId !== str(action.call_id)) {
      fail(conn, "PERMISSION_EXPIRED", "That request is no longer waiting for an answer.", answerTarget(turn, action));
      return undefined;
    }
    return turn;
  };

  /**
   * A message to a group chat: kept in the group's history, then its bots answer one after
   * another, each turn opened by a `group_turn` frame that names the bot.
   */
  const groupMessage = (conn: Connection, user: User, group: GroupRecord, action: Record<string, unknown>) => {
    const text = str(action.message).trim();
    if (text === "") {
      fail(conn, "INVALID_REQUEST", "The message is empty.", { group_id: group.id });
      return;
    }
    if ([...text].length > MESSAGE_MAX) {
      fail(conn, "INVALID_REQUEST", `The message is too long: at most ${MESSAGE_MAX} characters.`, { group_id: group.id });
      return;
    }
    // Files belong to a chat with one bot; a group chat takes none.
    if (Array.isArray(action.file_ids) && action.file_ids.length > 0) {
      fail(conn, "NOT_FOUND", "That file was not found.", { group_id: group.id });
      return;
    }
    const bots = group.bot_ids.flatMap((id) => {
      const bot = store.agents.get(id);
      return bot && bot.org_id === group.org_id ? [bot] : [];
    });
    const responders = groupResponders(bots, group, text);
    if (responders.length === 0) {
      fail(conn, "NOT_FOUND", "No bot of this group can answer.", { group_id: group.id });
      return;
    }
    const thread = groupThreadOf(group.id);
    const sentAt = store.iso();
    const fromUser = { id: user.id, name: [user.first_name, user.last_name].filter(Boolean).join(" ") || user.email };
    const userItem: HistoryItem = { id: `msg-${randomUUID()}`, sender_type: "USER", content: text, created_at: sentAt, from_user: fromUser };
    historyOf(thread).push(userItem);
    store.changed();

    const answer = (index: number) => {
      const agent = responders[index];
      if (!agent || !store.groups.has(group.id)) return;
      const script = scriptOf(agent, text);
      const turn = newTurn({ userId: user.id, agent, thread, groupId: group.id, userItem }, [{ type: "group_turn", bot: { id: agent.id } }, ...script.filter((step) => !isQueued(step))]);
      turn.after = () => answer(index + 1);
      if (index === 0) {
        if (isQueued(script[0])) send(conn, { type: "queued", turn_id: turn.id, ...target(turn) });
        toTurn(turn, { type: "user_message", turn_id: turn.id, group_id: group.id, text, sent_at: sentAt, from_user: fromUser }, conn);
      }
      schedule(turn, FRAME_GAP_MS);
    };
    answer(0);
  };

  const handle = (conn: Connection, action: Record<string, unknown>) => {
    const checked = store.checkAccessToken(str(action.token));
    const user = "user" in checked ? checked.user : null;
    log.push({ user_id: user?.id ?? null, action: masked(action), at: store.iso() });
    if (!user) {
      fail(conn, "UNAUTHORIZED", checked && "problem" in checked && checked.problem === "expired" ? "Your session expired." : "You're signed out.");
      return;
    }
    conn.userId = user.id;

    switch (action.action) {
      case "open": {
        if (typeof action.group_id === "string") {
          const group = groupFor(conn, user, action);
          if (!group) return;
          const thread = groupThreadOf(group.id);
          send(conn, { type: "session", group_id: group.id, messages: historyOf(thread) });
          for (const turn of turns.values()) {
            if (turn.thread === thread) for (const frame of turn.told) send(conn, frame);
          }
          return;
        }
        const chat = chatFor(conn, user, action);
        if (!chat) return;
        const { thread } = chat;
        send(conn, { type: "session", ...chat.target, messages: historyOf(thread) });
        // A turn still running is told again from its start, so a page that re-opens the
        // thread after a drop shows it as far as it has come and the rest continues it.
        for (const turn of turns.values()) {
          if (turn.thread === thread) for (const frame of turn.told) send(conn, frame);
        }
        return;
      }
      case "subscribe": {
        const org = str(action.org_id);
        if (!store.activeMembership(user.id, org)) {
          fail(conn, "FORBIDDEN", "You are not a member of that workspace.", { org_id: org });
          return;
        }
        conn.orgs.add(org);
        send(conn, { type: "subscribed", org_id: org });
        return;
      }
      case "message": {
        if (typeof action.group_id === "string") {
          const group = groupFor(conn, user, action);
          if (group) groupMessage(conn, user, group, action);
          return;
        }
        const chat = chatFor(conn, user, action);
        if (!chat) return;
        const { agent, target } = chat;
        const text = str(action.message).trim();
        const files = Array.isArray(action.file_ids) ? action.file_ids : [];
        if (text === "" && files.length === 0) {
          fail(conn, "INVALID_REQUEST", "The message is empty.", target);
          return;
        }
        if ([...text].length > MESSAGE_MAX) {
          fail(conn, "INVALID_REQUEST", `The message is too long: at most ${MESSAGE_MAX} characters.`, target);
          return;
        }
        // Attachments are the user's own files of this chat.
        const foreign = files.find((id) => {
          const file = typeof id === "string" ? store.files.get(id) : undefined;
          return !file || file.user_id !== user.id || file.agent_id !== agent.id;
        });
        if (foreign !== undefined) {
          fail(conn, "NOT_FOUND", "That file was not found.", target);
          return;
        }
        // A workspace whose week is used (or a member whose share is) gets no reply.
        const refusal = usageRefusal(store, agent.org_id, user.id);
        if (refusal) {
          fail(conn, refusal.code, refusal.message, { agent_id: agent.id });
          return;
        }
        spendUsage(store, agent.org_id, user.id);
        const { thread } = chat;
        const sentAt = store.iso();
        const userItem: HistoryItem = { id: `msg-${randomUUID()}`, sender_type: "USER", content: text, created_at: sentAt, agent_id: agent.id };
        historyOf(thread).push(userItem);
        agent.last_chat_at = sentAt;
        store.changed();
        const fields = { userId: user.id, agent, thread, userItem, ...(chat.routineId ? { routineId: chat.routineId } : {}) };
        // The sender hears of its turn first; the user's other windows see the message itself.
        const turn = startTurn(fields, text, (frame) => send(conn, frame));
        toUser(user.id, { type: "user_message", turn_id: turn.id, agent_id: agent.id, ...target, text, sent_at: sentAt }, conn);
        schedule(turn, FRAME_GAP_MS);
        return;
      }
      case "permission": {
        const decision = str(action.decision);
        const turn = waitingTurn(conn, user, action, "permission");
        if (!turn) return;
        const choices = Array.isArray(turn.waiting?.request?.choices) ? (turn.waiting?.request?.choices as unknown[]) : ([...DECISIONS] as unknown[]);
        if (!(DECISIONS as readonly string[]).includes(decision) || !choices.includes(decision)) {
          fail(conn, "INVALID_DECISION", `decision must be one of ${choices.join(", ")}`, answerTarget(turn, action));
          return;
        }
        const callId = str(action.call_id);
        auditAnswer(store, turn, callId, decision, user);
        tell(turn, { type: "answered", turn_id: turn.id, call_id: callId, ...target(turn) });
        if (decision === "deny") {
          // The refused call ends under the tool its request named, so the chat can say which.
          const request = turn.told.find((frame) => frame.type === "permission_request" && frame.call_id === callId);
          resume(turn, [
            { type: "tool_end", call_id: callId, tool: str(request?.tool) ?? "", status: "denied" },
            { type: "delta", text: " Okay, I won't do that." },
            { type: "done" },
          ]);
        } else {
          resume(turn);
        }
        return;
      }
      case "input": {
        const turn = waitingTurn(conn, user, action, "input");
        if (!turn) return;
        const answers = action.answers;
        if (action.cancel !== true && (typeof answers !== "object" || answers === null || Array.isArray(answers))) {
          fail(conn, "INVALID_REQUEST", "answers are required", answerTarget(turn, action));
          return;
        }
        const callId = str(action.call_id);
        auditAnswer(store, turn, callId, action.cancel === true ? "cancel" : "answer", user);
        tell(turn, { type: "answered", turn_id: turn.id, call_id: callId, ...target(turn) });
        if (action.cancel === true) resume(turn, [{ type: "delta", text: "No problem, I'll leave it." }, { type: "done" }]);
        else resume(turn);
        return;
      }
      case "stop": {
        const turn = ownTurn(user, action);
        if (!turn) return;
        if (turn.waiting) auditRequestEnded(store, turn.id, turn.waiting.callId, user);
        stopTurn(turn, action.discard === true);
        return;
      }
      default:
        fail(conn, "INVALID_REQUEST", "Unknown action.");
    }
  };

  // ---- connections ------------------------------------------------------------------------

  wss.on("connection", (ws) => {
    const conn: Connection = { ws, userId: null, orgs: new Set() };
    connections.add(conn);
    ws.on("message", (data, isBinary) => {
      if (isBinary) return;
      let action: unknown;
      try {
        action = JSON.parse(data.toString());
      } catch {
        return;
      }
      if (action && typeof action === "object" && !Array.isArray(action)) handle(conn, action as Record<string, unknown>);
    });
    // An oversized frame closes the connection (1009); the page reconnects.
    ws.on("close", () => connections.delete(conn));
    ws.on("error", () => connections.delete(conn));
  });

  const onUpgrade = (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const path = new URL(req.url ?? "/", "http://localhost").pathname;
    if (path !== CHAT_PATH) {
      // Answered and closed: a socket left hanging here would also hold up closing the server.
      socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nNot found");
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => wss.emit("connection", ws, req));
  };

  // Workspace changes made through the REST side reach the workspace's subscribers, and only
  // those who are still members of it.
  const events = store as unknown as EventEmitter;
  const listeners = WORKSPACE_EVENTS.map((type) => {
    const listener = (orgId: string, extra?: Record<string, unknown>) => {
      for (const conn of connections) {
        if (!conn.userId || !conn.orgs.has(orgId) || !store.activeMembership(conn.userId, orgId)) continue;
        send(conn, { ...(extra ?? {}), type, org_id: orgId });
      }
    };
    events.on(type, listener);
    return [type, listener] as const;
  });
  const onNotification = (userId: string, notification: unknown, unread: number) =>
    toUser(userId, { type: "notification", notification, unread });
  events.on("notification", onNotification);
  const onNotificationsRead = (userId: string, read: Record<string, unknown>) =>
    toUser(userId, { ...read, type: "notifications_read" });
  events.on("notifications_read", onNotificationsRead);

  // The open approvals list: the requests the user's turns wait on now.
  store.approvalsOf = (userId: string) =>
    [...turns.values()]
      .filter((turn) => turn.userId === userId && turn.waiting?.request && store.activeMembership(userId, turn.agent.org_id))
      .map((turn) => {
        const waiting = turn.waiting as Waiting;
        const request = waiting.request as Frame;
        const common = { turn_id: turn.id, call_id: waiting.callId, agent_id: turn.agent.id, routine_id: turn.routineId ?? null, asked_at: waiting.askedAt };
        return waiting.kind === "permission"
          ? { ...common, kind: "permission", name: str(request.name), tool: str(request.tool), server: str(request.server),
              summary: str(request.summary), choices: request.choices ?? [...DECISIONS], payment: request.payment ?? null }
          : { ...common, kind: "input", name: str(request.title), tool: "", server: "", summary: str(request.message), choices: [], payment: null,
              input: { title: request.title, message: request.message, fields: request.fields, expires_at: request.expires_at } };
      });

  const controls: ChatSocketControls = {
    dropAll() {
      for (const conn of connections) conn.ws.terminate();
      connections.clear();
    },
    push(frame, userId) {
      for (const conn of connections) if (userId === undefined || conn.userId === userId) send(conn, frame);
    },
    delayNext(ms) {
      extraDelay = Math.max(0, ms);
    },
    actions: () => [...log],
    waiting: () =>
      [...turns.values()].filter((turn) => turn.waiting && !turn.timer).map((turn) => ({ turn_id: turn.id, call_id: turn.waiting!.callId })),
    connectionsOf: (userId) => [...connections].filter((conn) => conn.userId === userId).length,
    reset() {
      for (const turn of [...turns.values()]) end(turn);
      store.histories.clear();
      log = [];
      extraDelay = 0;
    },
    close() {
      // The histories stay: they are the store's, and a data file keeps them.
      for (const turn of [...turns.values()]) end(turn);
      log = [];
      store.approvalsOf = () => [];
      store.routineTurns = NO_ROUTINE_TURNS;
      this.dropAll();
      for (const server of servers) server.off("upgrade", onUpgrade);
      servers.clear();
      for (const [type, listener] of listeners) events.off(type, listener);
      events.off("notification", onNotification);
      events.off("notifications_read", onNotificationsRead);
      wss.close();
      services.delete(store);
    },
  };
  return { controls, onUpgrade, servers };
}

/**
 * The chat socket's test controls over HTTP, for the stand-in's /__test/ routes:
 * POST /__test/chat/drop, POST /__test/chat/push {frame, user_id?}, POST /__test/chat/delay
 * {ms}, GET /__test/chat/actions and POST /__test/chat/reset. Gives `{data}` for a chat
 * control, or undefined for any other route.
 */
export function chatTestControl(
  controls: ChatSocketControls,
  method: string,
  path: string,
  body: Record<string, unknown> = {},
): { data: unknown } | { error: string } | undefined {
  switch (`${method} ${path}`) {
    case "POST /__test/chat/drop":
      controls.dropAll();
      return { data: { dropped: true } };
    case "POST /__test/chat/push": {
      const frame = body.frame;
      if (!frame || typeof frame !== "object" || typeof (frame as Frame).type !== "string") return { error: "frame needs a type" };
      controls.push(frame as Frame, typeof body.user_id === "string" ? body.user_id : undefined);
      return { data: { pushed: true } };
    }
    case "POST /__test/chat/delay": {
      const ms = Number(body.ms);
      if (!Number.isFinite(ms) || ms < 0) return { error: "ms must be a number of milliseconds" };
      controls.delayNext(ms);
      return { data: { delay_ms: ms } };
    }
    case "GET /__test/chat/actions":
      return { data: controls.actions() };
    case "POST /__test/chat/reset":
      controls.reset();
      return { data: { reset: true } };
    default:
      return undefined;
  }
}

function pick(source: Record<string, unknown>, keys: string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of keys) if (source[key] !== undefined) out[key] = source[key];
  return out;
}

/** The action as the log keeps it: never the token, never the value of a secret answer. */
function masked(action: Record<string, unknown>): Record<string, unknown> {
  const { token: _token, ...rest } = action;
  if (rest.secrets && typeof rest.secrets === "object") {
    rest.secrets = Object.fromEntries(Object.keys(rest.secrets).map((key) => [key, "***"]));
  }
  return rest;
}
