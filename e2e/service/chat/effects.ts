// What a scripted frame does in the asker's own workspace before it is sent. A script names
// what the bot makes (a file's name and bytes, a page's title and text, a memory's words, the
// page its browser opens); the turn makes it for the bot that answers and the user who asked,
// and the frame the page receives names the real records: a file the user can open, a page in
// the bot's Pages tab, a suggestion whose bot exists, a tab on the workspace computer.

import { randomUUID } from "node:crypto";
import { computersOf } from "../routes-computer.ts";
import { botWritesPage } from "../routes-pages.ts";
import type { Agent, ChatFileRecord, Store } from "../store.ts";

type Frame = Record<string, unknown> & { type: string };

export interface TurnScope {
  store: Store;
  agent: Agent;
  userId: string;
}

const str = (value: unknown): string => (typeof value === "string" ? value : "");
const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

/** "{name}" in a script's words becomes the asker's first name (else the start of their e-mail). */
function personal(scope: TurnScope, text: string): string {
  const user = scope.store.users.get(scope.userId);
  const name = user?.first_name.trim() || user?.email.split("@")[0] || "You";
  return text.replaceAll("{name}", name);
}

/** The frame as the page receives it, with whatever it stands for made in the asker's workspace. */
export function enacted(scope: TurnScope, step: Frame): Frame {
  switch (step.type) {
    case "attachment":
      return { ...step, file: madeFile(scope, record(step.file)) };
    case "card": {
      const card = record(step.card);
      if (card.kind === "page") return { ...step, card: { ...card, page: writtenPage(scope, record(card.page)) } };
      if (card.kind === "memory_suggestion") return { ...step, card: { ...card, memory: suggested(scope, record(card.memory)) } };
      return step;
    }
    case "tool_start": {
      const { tab, ...frame } = step;
      if (tab !== undefined && str(frame.tool).startsWith("browser_")) browse(scope, record(tab));
      return frame as Frame;
    }
    default:
      return step;
  }
}

/** A file the bot made in the asker's chat: a record of theirs, and its bytes kept with it. */
function madeFile(scope: TurnScope, file: Record<string, unknown>) {
  const bytes = Buffer.from(str(file.content), "utf8");
  const made: ChatFileRecord = {
    id: `file-${randomUUID()}`,
    agent_id: scope.agent.id,
    user_id: scope.userId,
    name: str(file.name) || "file.txt",
    mime: str(file.mime) || "text/plain",
    size: bytes.length,
    source: "bot",
    expired: false,
    created_at: scope.store.iso(),
  };
  scope.store.files.set(made.id, made);
  scope.store.fileContents.set(made.id, bytes.toString("base64"));
  scope.store.changed();
  return { id: made.id, name: made.name, mime: made.mime, size: made.size };
}

/** The bot's page of that title, written (a new one, or a new version of its own). */
function writtenPage(scope: TurnScope, page: Record<string, unknown>) {
  const written = botWritesPage(scope.store, scope.agent, {
    title: str(page.title),
    content: personal(scope, str(page.content)),
    append: personal(scope, str(page.append)),
  });
  scope.store.changed();
  return { id: written.page.id, title: written.page.title, action: written.action, snippet: written.snippet };
}

/**
 * A suggestion of the answering bot. It replaces a memory only when that memory is one of this
 * bot's; each suggestion has an id of its own, so a second one is a card of its own.
 */
function suggested(scope: TurnScope, memory: Record<string, unknown>) {
  const replaced = scope.store.memories.get(str(memory.replaces_id));
  const replaces = replaced && replaced.agent_id === scope.agent.id ? replaced : undefined;
  return {
    id: `mem-suggested-${randomUUID()}`,
    content: personal(scope, str(memory.content)),
    agent_id: scope.agent.id,
    shared: memory.shared === true,
    replaces_id: replaces?.id ?? null,
    ...(replaces ? { replaces: replaces.content } : {}),
  };
}

/** The bot's browser goes to the page: the workspace computer starts and shows the bot's tab. */
function browse(scope: TurnScope, tab: Record<string, unknown>) {
  computersOf(scope.store)?.botBrowses(scope.agent.org_id, scope.agent, { url: str(tab.url) || "about:blank", title: str(tab.title) });
}
