// The plans, billing, marketplace and AI-helper routes a new workspace meets on its way to its
// first bot, with the checks the service makes.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { callApi, standInForEachTest } from "../lib/stand-in.ts";

describe("hiring a first bot through the stand-in", () => {
  const service = standInForEachTest();
  const api = (method: string, path: string, token?: string, body?: unknown) => callApi(service.url, method, path, token, body);

  let serial = 0;
  async function account(type: "TEAM" | "INDIVIDUAL" = "TEAM") {
    const email = `hire-${process.pid}-${++serial}@example.com`;
    await api("POST", "/auth/register", undefined, { name: "Hire Tester", email, password: "correct-horse-42" });
    const code = ((await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as { data: { code: string } }).data.code;
    const token = (await api("POST", "/auth/verify-otp", undefined, { email, code })).data.access_token as string;
    const org = (await api("POST", "/organizations", token, { name: "Hire Studio", type })).data.id as string;
    return { token, org, email };
  }

  it("offers plans for a country without a login, and refuses a bad country", async () => {
    const answer = await api("GET", "/plans?country=de");
    assert.equal(answer.status, 200);
    assert.equal(answer.data.country, "DE");
    assert.deepEqual(answer.data.trial_user_types, ["TEAM"]);
    const types = new Set(answer.data.plans.flatMap((p: { user_types: string[] }) => p.user_types));
    assert.deepEqual([...types].sort(), ["ENTERPRISE", "INDIVIDUAL", "TEAM"]);
    assert.equal((await api("GET", "/plans?country=Germany")).code, "INVALID_REQUEST");
  });

  it("starts a team's free trial once, for its managers only", async () => {
    const owner = await account();
    const before = await api("GET", `/organizations/${owner.org}/billing`, owner.token);
    assert.deepEqual([before.data.enabled, before.data.trial?.days, before.data.subscription], [true, 14, null]);

    const stranger = await account();
    assert.equal((await api("POST", `/organizations/${owner.org}/billing/trial`, stranger.token, {})).code, "FORBIDDEN");
    assert.equal((await api("POST", `/organizations/${owner.org}/billing/trial`, undefined, {})).status, 401);

    const started = await api("POST", `/organizations/${owner.org}/billing/trial`, owner.token, { country: "US" });
    assert.equal(started.data.subscription.status, "TRIALING");
    assert.equal(started.data.trial, null);
    assert.equal(started.data.subscription.trial_used, undefined, "the stand-in's own fields stay inside");
    assert.equal((await api("POST", `/organizations/${owner.org}/billing/trial`, owner.token, {})).code, "TRIAL_ALREADY_USED");

    const solo = await account("INDIVIDUAL");
    assert.equal((await api("POST", `/organizations/${solo.org}/billing/trial`, solo.token, {})).code, "TRIAL_NOT_AVAILABLE");
  });

  it("opens a checkout that the payment page turns on, and refuses plans that do not fit", async () => {
    const solo = await account("INDIVIDUAL");
    const path = `/organizations/${solo.org}/billing/checkout`;
    assert.equal((await api("POST", path, solo.token, { plan_id: "team-monthly", seats: 1, country: "US" })).code, "PLAN_NOT_AVAILABLE");
    assert.equal((await api("POST", path, solo.token, { plan_id: "nope", seats: 1, country: "US" })).code, "PLAN_NOT_FOUND");
    assert.equal((await api("POST", path, solo.token, { plan_id: "solo-monthly", seats: 2, country: "US" })).code, "VALIDATION_ERROR");
    assert.equal((await api("POST", path, solo.token, { plan_id: "solo-monthly", country: "US" })).code, "INVALID_REQUEST_BODY");

    const opened = await api("POST", path, solo.token, { plan_id: "solo-yearly", seats: 1, country: "FR" });
    const url = new URL(opened.data.checkout_url);
    assert.equal(url.protocol, "https:");
    const pending = await api("GET", `/organizations/${solo.org}/billing`, solo.token);
    assert.equal(pending.data.subscription.status, "PENDING");

    const id = url.pathname.split("/").pop();
    const paid = await api("POST", `/checkout/${id}/finish`, undefined, { outcome: "succeeded" });
    assert.equal(paid.data.return_url, "vesko://billing?status=succeeded");
    const active = await api("GET", `/organizations/${solo.org}/billing`, solo.token);
    assert.deepEqual([active.data.subscription.status, active.data.subscription.billing_cycle, active.data.subscription.country], ["ACTIVE", "YEARLY", "FR"]);
    assert.equal((await api("POST", `/checkout/${id}/finish`, undefined, {})).code, "NOT_FOUND", "a checkout is paid once");
  });

  it("lists official templates by category and words, installs them, and fails one detail", async () => {
    const { token, org } = await account();
    const categories = await api("GET", "/marketplace/categories", token);
    assert.deepEqual(categories.data.map((c: { key: string }) => c.key), ["sales", "research"]);

    const sales = await api("GET", "/marketplace/templates?scope=official&category=sales", token);
    assert.deepEqual(sales.data.templates.map((t: { name: string }) => t.name), ["Lead Finder", "Follow-up Writer"]);
    const words = await api("GET", "/marketplace/templates?scope=official&q=papers", token);
    assert.deepEqual(words.data.templates.map((t: { id: string }) => t.id), ["tpl-paper-digest"]);
    assert.equal((await api("GET", "/marketplace/templates?scope=team", token)).code, "INVALID_REQUEST");
    assert.equal((await api("GET", "/marketplace/templates?scope=official")).status, 401);

    assert.equal((await api("GET", "/marketplace/templates/tpl-paper-digest", token)).code, "INTERNAL_ERROR");
    assert.equal((await api("GET", "/marketplace/templates/nope", token)).code, "TEMPLATE_NOT_FOUND");

    const stranger = await account();
    assert.equal((await api("POST", "/marketplace/templates/tpl-lead-finder/install", stranger.token, { org_id: org })).code, "FORBIDDEN");
    assert.equal((await api("POST", "/marketplace/templates/tpl-lead-finder/install", token, {})).code, "INVALID_REQUEST_BODY");
    const installed = await api("POST", "/marketplace/templates/tpl-lead-finder/install", token, { org_id: org });
    const bots = await api("GET", `/agents?org_id=${org}`, token);
    const bot = bots.data.find((b: { id: string }) => b.id === installed.data.agent_id);
    assert.deepEqual([bot.name, bot.icon, bot.source_template_id], ["Lead Finder", "sales:coral", "tpl-lead-finder"]);
    const after = await api("GET", "/marketplace/templates/tpl-lead-finder", token);
    assert.equal(after.data.install_count, 12_841);
  });

  it("drafts the same bot for the same brief, and checks the brief", async () => {
    const { token } = await account();
    const brief = "Every Friday, list overdue invoices. Draft a friendly reminder to each client!";
    const first = await api("POST", "/ai/draft-agent", token, { brief });
    const second = await api("POST", "/ai/draft-agent", token, { brief });
    assert.deepEqual(first.data, second.data);
    assert.deepEqual(first.data.steps, ["Every Friday, list overdue invoices", "Draft a friendly reminder to each client"]);
    assert.equal(first.data.questions[0].required, true);
    assert.equal((await api("POST", "/ai/draft-agent", token, { brief: "x".repeat(2001) })).code, "VALIDATION_ERROR");
    assert.equal((await api("POST", "/ai/draft-agent", token, {})).code, "INVALID_REQUEST_BODY");
    assert.equal((await api("POST", "/ai/draft-agent", undefined, { brief })).status, 401);
    const improved = await api("POST", "/ai/improve-instruction", token, { text: "check the sites. send a note" });
    assert.equal(improved.data.instruction, "1. Check the sites.\n2. Send a note.");
  });
});
