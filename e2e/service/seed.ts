// A small workspace for trying the client by hand: one user, one team workspace, three bots.
// Mira's chat also has what the scripted turns point at: the page of the "page" turn, the file
// of the "file" turn, and the memory the "remember" turn suggests replacing. Juno's chat holds
// one file of every kind the previews show (e2e/lib/file-fixtures.ts), made by Juno.
import { fixtureFiles } from "../lib/file-fixtures.ts";
import { hashPassword, type Store } from "./store.ts";

export const SEED_EMAIL = "demo@vesko.test";
export const SEED_PASSWORD = "vesko-demo-2026";
/** Fixed, so scripted cards (turns.json) can name the bot and its records. */
export const SEED_MIRA_ID = "bot-mira";
export const SEED_MEMORY_ID = "mem-mira-summaries";
export const SEED_PAGE_ID = "page-1";
export const SEED_FILE_ID = "file-1";
/** Fixed, so the seeded files' ids and the tests can name Juno's chat. */
export const SEED_JUNO_ID = "bot-juno";
/** Dana's Mail account in Demo Studio has expired; Mira uses it (the "connect" turn asks to reconnect it). */
export const SEED_MAIL_CONNECTION_ID = "conn-mail-dana";

/** A seeded file of a chat and what its download address answers. */
export interface SeededFile {
  id: string;
  agentId: string;
  name: string;
  mime: string;
  content: Buffer;
}

let madeFiles: readonly SeededFile[] | null = null;

/**
 * Every seeded file with its contents, made once per process. Ids and sizes are the same on every
 * start, so a kept data file's records still find their contents.
 */
export function seededFiles(): readonly SeededFile[] {
  madeFiles ??= [
    { id: SEED_FILE_ID, agentId: SEED_MIRA_ID, name: "report.csv", mime: "text/csv", content: Buffer.from('month,sum\n"Jan, 2026",1200\n"Feb, 2026",95\n') },
    ...fixtureFiles().map((file) => ({
      id: `file-juno-${file.name.replace(/\W+/g, "-")}`,
      agentId: SEED_JUNO_ID,
      name: file.name,
      mime: file.mimeType,
      content: file.buffer,
    })),
  ];
  return madeFiles;
}

/** The contents of a seeded file, by its id. */
export function seededContent(fileId: string): Buffer | undefined {
  return seededFiles().find((file) => file.id === fileId)?.content;
}

export function seedStore(store: Store): void {
  const user = store.createUser({
    email: SEED_EMAIL,
    first_name: "Dana",
    last_name: "Demo",
    password: hashPassword(SEED_PASSWORD),
  });
  const workspace = store.createWorkspace(user, "Demo Studio", "TEAM");
  const bots = [
    { id: SEED_MIRA_ID, name: "Mira", title: "Research assistant", icon: "research:teal", instruction: "Find facts, check sources, and write short summaries." },
    { name: "Otto", title: "Operations helper", icon: "dataops:amber", instruction: "Keep lists, chase follow-ups, and draft e-mails." },
    { id: SEED_JUNO_ID, name: "Juno", title: "Writer", icon: "flower:violet", instruction: "Draft and edit posts, pages, and announcements." },
  ];
  for (const bot of bots) store.createAgent(workspace.id, user, bot);

  const now = store.iso();
  store.memories.set(SEED_MEMORY_ID, {
    id: SEED_MEMORY_ID,
    agent_id: SEED_MIRA_ID,
    content: "Dana likes summaries in bullet points.",
    shared: false,
    replaces_id: null,
    source: "ASSISTANT",
    created_at: now,
    updated_at: now,
  });
  store.pages.set(SEED_PAGE_ID, {
    id: SEED_PAGE_ID,
    org_id: workspace.id,
    agent_id: SEED_MIRA_ID,
    session_id: null,
    title: "Weekly notes",
    content: "# Weekly notes\n\n- Ship the report\n- Check the numbers with Otto",
    version: 1,
    updated_at: now,
    updated_by: "bot",
  });
  // A minute apart, in the order listed, so the Files tab lists them the same way every time.
  const files = seededFiles();
  files.forEach((file, i) => {
    store.files.set(file.id, {
      id: file.id,
      agent_id: file.agentId,
      user_id: user.id,
      name: file.name,
      mime: file.mime,
      size: file.content.length,
      source: "bot",
      expired: false,
      created_at: store.iso(store.now() - (files.length - 1 - i) * 60_000),
    });
  });
  store.mcpConnections.set(SEED_MAIL_CONNECTION_ID, {
    id: SEED_MAIL_CONNECTION_ID,
    server_id: "srv-mail",
    org_id: workspace.id,
    owner_type: "USER",
    user_id: user.id,
    status: "EXPIRED",
    account_label: SEED_EMAIL,
    created_at: now,
  });
  store.agentApps.set(SEED_MIRA_ID, [
    { server_id: "srv-mail", enabled: true, allowed_tools: null, connection_id: SEED_MAIL_CONNECTION_ID },
    { server_id: "srv-weather", enabled: true, allowed_tools: null, connection_id: null },
  ]);
}
