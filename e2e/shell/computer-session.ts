// Runs inside one virtual X session (started by computer.test.ts): a seeded stand-in whose
// workspace computer is on and has a bot's tab, and the test build showing the computer test
// page, which reaches the API and the computer's own origin the way the real page does.
// Usage: node --import tsx shell/computer-session.ts <binary> <work dir> <result.json>
import { writeFileSync } from "node:fs";
import { startService } from "../service/main.ts";
import { SEED_EMAIL, SEED_MIRA_ID, SEED_PASSWORD } from "../service/seed.ts";
import { showTestPage } from "./driver.ts";

const [binary, work, resultPath] = process.argv.slice(2);
if (!binary || !work || !resultPath) throw new Error("usage: computer-session.ts <binary> <work dir> <result.json>");

const service = await startService({ port: 0, testMode: true, seed: true });
const call = async (method: string, path: string, token: string | null, body?: unknown) => {
  const response = await fetch(`${service.url}${path}`, {
    method,
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = (await response.json()) as { data?: any; error?: unknown };
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(answer.error)}`);
  return answer.data;
};

let result: Record<string, unknown>;
try {
  const token = (await call("POST", "/api/v1/auth/login", null, { email: SEED_EMAIL, password: SEED_PASSWORD })).access_token as string;
  const org = ((await call("GET", "/api/v1/organizations", token)) as Array<{ id: string }>)[0]!.id;
  await call("POST", `/api/v1/computers/${org}`, token, {});
  const tab = "tab-shell";
  await call("POST", "/__test/computer/tabs", token, { org, tab: { id: tab, owner: SEED_MIRA_ID, label: "Mira", url: "https://flights.example/", title: "Flights" } });
  await call("POST", "/__test/computer/frames", token, { every_ms: 50 });
  result = await showTestPage(binary, work, `__test/computer.html?${new URLSearchParams({ api: service.url, org, tab, token })}`);
} catch (error) {
  result = { failure: String(error) };
} finally {
  await service.close();
}
writeFileSync(resultPath, JSON.stringify(result));
process.exit(0);
