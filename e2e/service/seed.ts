// A small workspace for trying the client by hand: one user, one team workspace, three bots.
import { hashPassword, type Store } from "./store.ts";

export const SEED_EMAIL = "demo@vesko.test";
export const SEED_PASSWORD = "vesko-demo-2026";

export function seedStore(store: Store): void {
  const user = store.createUser({
    email: SEED_EMAIL,
    first_name: "Dana",
    last_name: "Demo",
    password: hashPassword(SEED_PASSWORD),
  });
  const workspace = store.createWorkspace(user, "Demo Studio", "TEAM");
  const bots = [
    { name: "Mira", title: "Research assistant", icon: "research:teal", instruction: "Find facts, check sources, and write short summaries." },
    { name: "Otto", title: "Operations helper", icon: "dataops:amber", instruction: "Keep lists, chase follow-ups, and draft e-mails." },
    { name: "Juno", title: "Writer", icon: "flower:violet", instruction: "Draft and edit posts, pages, and announcements." },
  ];
  for (const bot of bots) store.createAgent(workspace.id, user, bot);
}
