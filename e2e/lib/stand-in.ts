// The stand-in service as the service tests hold it: one per test file, in test mode, with a
// clean state for every test.
import assert from "node:assert/strict";
import { after, before, beforeEach } from "node:test";
import { startService, type RunningService, type ServiceOptions } from "../service/main.ts";

/**
 * Starts the stand-in in test mode on a free port before the first test of the file, resets it
 * through its test control before each test (the reset has to succeed), and closes it after the
 * last test. The answer reads as the running service once the first test has begun.
 */
export function standInForEachTest(options: Omit<ServiceOptions, "port" | "testMode"> = {}): RunningService {
  let service: RunningService | undefined;
  before(async () => {
    service = await startService({ ...options, port: 0, testMode: true });
  });
  after(async () => {
    await service?.close();
  });
  beforeEach(async () => {
    const response = await fetch(`${started().url}/__test/reset`, { method: "POST" });
    const payload = (await response.json()) as { success: boolean };
    assert.equal(payload.success, true, `/__test/reset answered ${JSON.stringify(payload)}`);
  });
  const started = () => {
    if (!service) throw new Error("the stand-in is not started yet");
    return service;
  };
  return {
    get url() {
      return started().url;
    },
    get port() {
      return started().port;
    },
    get store() {
      return started().store;
    },
    get storage() {
      return started().storage;
    },
    close: () => started().close(),
  };
}

export interface ApiAnswer {
  status: number;
  data: any;
  code: string | undefined;
}

/** One call of the stand-in's REST API with a JSON body, as a signed-in user when a token is given. */
export async function callApi(base: string, method: string, path: string, token?: string, body?: unknown): Promise<ApiAnswer> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${base}/api/v1${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const payload = (await response.json()) as { data?: unknown; error?: { code: string } };
  return { status: response.status, data: payload.data, code: payload.error?.code };
}

/** One answer of the stand-in's REST API: the status, the data, and the error code of a refusal. */
export interface Answer {
  status: number;
  data: any;
  code?: string;
}

/** A call of the REST API at `base`, with a JSON body and a login when given. */
export async function apiCall(base: string, method: string, path: string, body?: unknown, token?: string): Promise<Answer> {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${base}/api/v1${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const payload = (await response.json()) as { data?: unknown; error?: { code: string } };
  return { status: response.status, data: payload.data, code: payload.error?.code };
}

/** A new account on the stand-in at `base`, signed up and confirmed with its e-mailed code. */
export async function signUpOn(base: string, email: string): Promise<{ token: string; id: string }> {
  await apiCall(base, "POST", "/auth/register", { name: "Test Person", email, password: "password-1" });
  const sent = (await (await fetch(`${base}/__test/code?email=${encodeURIComponent(email)}`)).json()) as { data: { code: string } };
  const login = await apiCall(base, "POST", "/auth/verify-otp", { email, code: sent.data.code });
  assert.equal(login.status, 200, JSON.stringify(login));
  return { token: login.data.access_token, id: login.data.user.id };
}

/**
 * A team with a bot made by its owner, a member (who only views the owner's bot) and someone
 * from outside the team.
 */
export async function teamOn(base: string) {
  const owner = await signUpOn(base, "owner@x.io");
  const workspace = (await apiCall(base, "POST", "/organizations", { name: "Team", type: "TEAM" }, owner.token)).data;
  const bot = (await apiCall(base, "POST", "/agents", { org_id: workspace.id, name: "Mira" }, owner.token)).data;
  const member = await signUpOn(base, "member@x.io");
  const seat = (await apiCall(base, "POST", `/organizations/${workspace.id}/members`, { email: "member@x.io", role: "MEMBER" }, owner.token)).data;
  assert.equal((await apiCall(base, "POST", `/organizations/invites/${seat.id}/accept`, undefined, member.token)).status, 200);
  const outsider = await signUpOn(base, "outsider@x.io");
  return { owner, member, outsider, workspace, bot };
}
