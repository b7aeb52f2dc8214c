// A running plan through the stand-in: seat and plan changes priced first and paid at the
// payment page, cancel and resume, the portal, payments with invoices, the week's usage with its
// top-ups and settings, and the chat's refusal once a limit is reached; each for the roles the
// service lets do it.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import WebSocket from "ws";
import { callApi, standInForEachTest } from "../lib/stand-in.ts";

describe("plan, billing and usage in the stand-in", () => {
  const service = standInForEachTest();
  const api = (method: string, path: string, token?: string, body?: unknown) => callApi(service.url, method, path, token, body);

  let serial = 0;
  async function person() {
    const email = `billing-${process.pid}-${++serial}@example.com`;
    await api("POST", "/auth/register", undefined, { name: "Bill Tester", email, password: "correct-horse-42" });
    const code = ((await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as { data: { code: string } }).data.code;
    const answer = (await api("POST", "/auth/verify-otp", undefined, { email, code })).data;
    return { token: answer.access_token as string, email, id: answer.user?.id as string | undefined };
  }

  /** A team on an active Team plan with 3 seats, its owner, and a plain member. */
  async function payingTeam() {
    const owner = await person();
    const org = (await api("POST", "/organizations", owner.token, { name: "Bill Studio", type: "TEAM" })).data.id as string;
    const member = await person();
    const invite = await api("POST", `/organizations/${org}/members`, owner.token, { email: member.email, role: "MEMBER" });
    await api("POST", `/organizations/invites/${invite.data.id}/accept`, member.token);
    const { checkout_url } = (await api("POST", `/organizations/${org}/billing/checkout`, owner.token, { plan_id: "team-monthly", seats: 3, country: "US" })).data;
    assert.equal((await api("POST", `/checkout/${checkoutId(checkout_url)}/finish`, undefined, {})).data.return_url, "vesko://billing?status=succeeded");
    return { owner, member, org };
  }

  const checkoutId = (url: string) => new URL(url).pathname.split("/").at(-1)!;
  const summary = async (org: string, token: string) => (await api("GET", `/organizations/${org}/billing`, token)).data;

  it("changes seats: more through the payment page, fewer at the next bill, never below those in use", async () => {
    const { owner, member, org } = await payingTeam();
    const more = await api("POST", `/organizations/${org}/billing/seats/preview`, owner.token, { seats: 5 });
    assert.equal(more.data.effective, "now");
    assert.ok(more.data.charge_now > 0 && more.data.charge_now <= 2 * 2_500);
    assert.equal(more.data.next_bill_amount, 5 * 2_500);
    assert.equal((await api("POST", `/organizations/${org}/billing/seats/preview`, owner.token, { seats: 1 })).code, "VALIDATION_ERROR", "two seats are in use");
    assert.equal((await api("POST", `/organizations/${org}/billing/seats/preview`, owner.token, { seats: 3 })).code, "VALIDATION_ERROR");
    assert.equal((await api("POST", `/organizations/${org}/billing/seats`, member.token, { seats: 5 })).code, "FORBIDDEN");

    const ordered = (await api("POST", `/organizations/${org}/billing/seats`, owner.token, { seats: 5 })).data;
    assert.equal(ordered.order.to_seats, 5);
    assert.match(ordered.payment_link, /^https:\/\/pay\.vesko\.test\//);
    let now = await summary(org, owner.token);
    assert.deepEqual([now.subscription.seats, now.pending_order?.to_seats], [3, 5], "nothing changes before it is paid");

    // A declined card keeps the order open; paying it turns the seats on.
    assert.equal((await api("POST", `/checkout/${checkoutId(ordered.payment_link)}/finish`, undefined, { outcome: "failed" })).data.return_url, "vesko://billing?status=failed");
    assert.equal((await summary(org, owner.token)).pending_order?.to_seats, 5);
    await api("POST", `/checkout/${checkoutId(ordered.payment_link)}/finish`, undefined, {});
    now = await summary(org, owner.token);
    assert.deepEqual([now.subscription.seats, now.pending_order, now.seats_free], [5, null, 3]);

    const fewer = (await api("POST", `/organizations/${org}/billing/seats`, owner.token, { seats: 4 })).data;
    assert.deepEqual(fewer, { order: { status: "SCHEDULED", to_seats: 4 }, payment_link: null });
    now = await summary(org, owner.token);
    assert.deepEqual([now.subscription.seats, now.subscription.scheduled_seats], [5, 4]);

    const paid = (await api("GET", `/organizations/${org}/billing/payments?limit=24`, owner.token)).data.payments;
    assert.deepEqual(paid.map((p: { status: string }) => p.status), ["succeeded", "failed", "succeeded"]);
    assert.match(paid[0].invoice_url, /^https:\/\/pay\.vesko\.test\/invoices\//);
    assert.equal(paid[1].error_message, "Your card was declined.");
    assert.equal((await api("GET", `/organizations/${org}/billing/payments`, member.token)).code, "FORBIDDEN");
  });

  it("changes plan: an upgrade is paid now and shows only once paid, a cheaper plan is scheduled", async () => {
    const { owner, org } = await payingTeam();
    assert.equal((await api("POST", `/organizations/${org}/billing/plan/preview`, owner.token, { plan_id: "solo-monthly" })).code, "PLAN_NOT_AVAILABLE");
    assert.equal((await api("POST", `/organizations/${org}/billing/plan/preview`, owner.token, { plan_id: "team-monthly" })).code, "VALIDATION_ERROR");
    assert.equal((await api("POST", `/organizations/${org}/billing/plan/preview`, owner.token, { plan_id: "nope" })).code, "PLAN_NOT_FOUND");
    const up = (await api("POST", `/organizations/${org}/billing/plan/preview`, owner.token, { plan_id: "business-monthly" })).data;
    assert.equal(up.effective, "now");
    assert.equal(up.next_bill_amount, 3 * 4_900);

    const changed = (await api("POST", `/organizations/${org}/billing/plan`, owner.token, { plan_id: "business-monthly" })).data;
    assert.equal(changed.effective, "now");
    assert.equal((await summary(org, owner.token)).subscription.plan_id, "team-monthly");
    await api("POST", `/checkout/${checkoutId(changed.payment_link)}/finish`, undefined, {});
    const after = (await summary(org, owner.token)).subscription;
    assert.deepEqual([after.plan_id, after.plan_name, after.amount_per_seat], ["business-monthly", "Business", 4_900]);

    const down = (await api("POST", `/organizations/${org}/billing/plan`, owner.token, { plan_id: "team-yearly" })).data;
    assert.deepEqual(down, { effective: "next_billing_date", payment_link: null });
    const scheduled = (await summary(org, owner.token)).subscription;
    assert.deepEqual([scheduled.plan_id, scheduled.scheduled_plan_id, scheduled.scheduled_plan_name], ["business-monthly", "team-yearly", "Team"]);
  });

  it("cancels and resumes for managers, opens the portal, and refuses what has no plan", async () => {
    const { owner, member, org } = await payingTeam();
    assert.equal((await api("POST", `/organizations/${org}/billing/cancel`, member.token)).code, "FORBIDDEN");
    assert.equal((await api("POST", `/organizations/${org}/billing/resume`, owner.token)).code, "NOT_CANCELLED");
    assert.equal((await api("POST", `/organizations/${org}/billing/cancel`, owner.token)).data.cancel_at_period_end, true);
    assert.equal((await api("POST", `/organizations/${org}/billing/resume`, owner.token)).data.cancel_at_period_end, false);
    assert.match((await api("POST", `/organizations/${org}/billing/portal`, owner.token)).data.url, /^https:\/\/pay\.vesko\.test\/portal\//);
    assert.equal((await api("POST", `/organizations/${org}/billing/portal`, undefined)).status, 401);

    const stranger = await person();
    assert.equal((await api("GET", `/organizations/${org}/usage`, stranger.token)).code, "FORBIDDEN");
    const fresh = (await api("POST", "/organizations", stranger.token, { name: "No Plan", type: "TEAM" })).data.id;
    assert.equal((await api("POST", `/organizations/${fresh}/billing/cancel`, stranger.token)).code, "NO_SUBSCRIPTION");
    assert.equal((await api("POST", `/organizations/${fresh}/billing/portal`, stranger.token)).code, "NO_SUBSCRIPTION");
    const unmetered = (await api("GET", `/organizations/${fresh}/usage`, stranger.token)).data;
    assert.deepEqual([unmetered.metered, unmetered.top_up_packs], [false, []]);
    assert.equal((await api("POST", `/organizations/${fresh}/billing/top-ups`, stranger.token, { pack_id: "pack-small" })).code, "NO_SUBSCRIPTION");
  });

  it("meters the week: warning, top-up credit bought at the payment page, settings for managers only", async () => {
    const { owner, member, org } = await payingTeam();
    const setUsage = (body: Record<string, unknown>) =>
      fetch(`${service.url}/__test/usage`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ org_id: org, ...body }) });

    await setUsage({ budget_percent: 85 });
    let usage = (await api("GET", `/organizations/${org}/usage`, owner.token)).data;
    assert.deepEqual([usage.metered, usage.state, usage.percent_used, usage.plan_name, usage.can_manage], [true, "WARNING", 85, "Team", true]);
    assert.ok(usage.members.length >= 2);
    const seen = (await api("GET", `/organizations/${org}/usage`, member.token)).data;
    assert.deepEqual([seen.can_manage, seen.members], [false, []]);

    assert.equal((await api("POST", `/organizations/${org}/billing/top-ups`, member.token, { pack_id: "pack-small" })).code, "FORBIDDEN");
    assert.equal((await api("POST", `/organizations/${org}/billing/top-ups`, owner.token, { pack_id: "nope" })).code, "UNKNOWN_TOP_UP_PACK");
    const { checkout_url } = (await api("POST", `/organizations/${org}/billing/top-ups`, owner.token, { pack_id: "pack-small" })).data;
    await api("POST", `/checkout/${checkoutId(checkout_url)}/finish`, undefined, {});
    usage = (await api("GET", `/organizations/${org}/usage`, owner.token)).data;
    assert.equal(usage.credit_percent, 25);

    // Past the plan's own amount the credit is spent: 110 of 125 leaves 15.
    await setUsage({ budget_percent: 110 });
    usage = (await api("GET", `/organizations/${org}/usage`, owner.token)).data;
    assert.deepEqual([usage.credit_percent, usage.state, usage.percent_used], [15, "WARNING", 88]);
    await setUsage({ budget_percent: 125 });
    assert.equal((await api("GET", `/organizations/${org}/usage`, owner.token)).data.state, "EXHAUSTED");

    assert.equal((await api("PUT", `/organizations/${org}/usage/settings`, member.token, { cheaper_model_fallback: true })).code, "FORBIDDEN");
    assert.equal((await api("PUT", `/organizations/${org}/usage/settings`, owner.token, { member_cap_percent: 0 })).code, "VALIDATION_ERROR");
    assert.equal((await api("PUT", `/organizations/${org}/usage/settings`, owner.token, { cheaper_model_fallback: "yes" })).code, "INVALID_REQUEST_BODY");
    const saved = (await api("PUT", `/organizations/${org}/usage/settings`, owner.token, { cheaper_model_fallback: true, member_cap_percent: 40 })).data;
    assert.deepEqual([saved.cheaper_model_fallback, saved.member_cap_percent, saved.on_cheaper_model], [true, 40, true]);
  });

  it("refuses chat messages once the week, or the member's share, is used", async () => {
    const { owner, org } = await payingTeam();
    const bot = (await api("POST", "/agents", owner.token, { org_id: org, name: "Mira", title: "Helper", instruction: "Help." })).data.id as string;
    const setUsage = (body: Record<string, unknown>) =>
      fetch(`${service.url}/__test/usage`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ org_id: org, ...body }) });

    const ws = new WebSocket(`${service.url.replace(/^http/, "ws")}/api/v1/chat/ws`);
    await new Promise((resolve, reject) => { ws.once("open", resolve); ws.once("error", reject); });
    const errors: { code: string; message: string }[] = [];
    ws.on("message", (data) => {
      const frame = JSON.parse(String(data));
      if (frame.type === "error") errors.push(frame);
    });
    // The socket answers actions in order: once a subscription sent after the message is
    // answered, any refusal of the message has arrived.
    const send = async () => {
      const before = errors.length;
      const subscribed = new Promise<void>((resolve) => {
        const on = (data: unknown) => {
          if (JSON.parse(String(data)).type !== "subscribed") return;
          ws.off("message", on);
          resolve();
        };
        ws.on("message", on);
      });
      ws.send(JSON.stringify({ action: "message", token: owner.token, agent_id: bot, message: "hello" }));
      ws.send(JSON.stringify({ action: "subscribe", token: owner.token, org_id: org }));
      await subscribed;
      return errors.slice(before);
    };

    assert.deepEqual(await send(), [], "usage is left");
    await setUsage({ budget_percent: 100 });
    const [week] = await send();
    assert.equal(week?.code, "USAGE_LIMIT_REACHED");
    assert.match(week!.message, /^This workspace has used its usage for the week/);

    await setUsage({ budget_percent: 10, members: {}, member_cap_percent: 25 });
    const me = (await api("GET", `/organizations/${org}/usage`, owner.token)).data.members.find((m: { email: string }) => m.email === owner.email).user_id;
    await setUsage({ members: { [me]: 25 } });
    const [share] = await send();
    assert.equal(share?.code, "MEMBER_USAGE_LIMIT_REACHED");
    assert.match(share!.message, /^You've used your share of this workspace's usage/);
    ws.close();
  });
});
