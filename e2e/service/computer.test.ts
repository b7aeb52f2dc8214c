// The workspace computer over plain HTTP and WebSockets: its status and tabs on the API, the
// raw files, the screen socket and the terminal on the computer's own origin.
import assert from "node:assert/strict";
import { once } from "node:events";
import { describe, it } from "node:test";
import { WebSocket } from "ws";
import { apiCall, standInForEachTest } from "../lib/stand-in.ts";

const service = standInForEachTest();
const call = (method: string, path: string, body?: unknown, token?: string) => apiCall(service.url, method, path, body, token);
const control = async (path: string, body?: unknown) => {
  const response = await fetch(`${service.url}/__test/computer/${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return ((await response.json()) as { data: any }).data;
};

async function account(email: string): Promise<string> {
  await call("POST", "/auth/register", { name: "Test Person", email, password: "password-1" });
  const sent = (await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as { data: { code: string } };
  return (await call("POST", "/auth/verify-otp", { email, code: sent.data.code })).data.access_token;
}

async function runningComputer() {
  const token = await account("owner@x.io");
  const org = (await call("POST", "/organizations", { name: "Team", type: "TEAM" }, token)).data.id as string;
  const started = await call("POST", `/computers/${org}`, undefined, token);
  assert.equal(started.status, 200, JSON.stringify(started));
  const host = (started.data.socket_url as string).replace(/^ws/, "http");
  return { token, org, host };
}

const page = () => new URL(service.url).origin.replace("127.0.0.1", "localhost");
const raw = (host: string, org: string, path: string) => `${host}/api/v1/computers/${encodeURIComponent(org)}/files/raw?path=${encodeURIComponent(path)}`;

function socket(url: string) {
  const ws = new WebSocket(url, { headers: { Origin: page() } });
  const messages: Array<string | Buffer> = [];
  ws.on("message", (data, binary) => messages.push(binary ? (data as Buffer) : String(data)));
  return { ws, messages };
}

async function until(check: () => boolean, what: string) {
  for (let turn = 0; turn < 100 && !check(); turn++) await new Promise((done) => setTimeout(done, 20));
  assert.ok(check(), what);
}

describe("computer status and tabs", () => {
  it("is off until turned on, names its own origin while running, and keeps strangers out", async () => {
    const { token, org, host } = await runningComputer();
    assert.notEqual(new URL(host).origin, new URL(service.url).origin);
    const stranger = await account("stranger@x.io");
    for (const [method, path] of [["GET", `/computers/${org}`], ["POST", `/computers/${org}/tabs`], ["GET", `/computers/${org}/files?path=/`]] as const) {
      const refused = await call(method, path, method === "POST" ? { url: "" } : undefined, stranger);
      assert.deepEqual([refused.status, refused.code], [403, "FORBIDDEN"], path);
    }
    const tab = await call("POST", `/computers/${org}/tabs`, { url: "" }, token);
    assert.deepEqual([tab.data.owner, tab.data.url], ["user", "about:blank"]);
    assert.equal((await call("GET", `/computers/${org}`, undefined, token)).data.tabs.length, 1);
    assert.equal((await call("DELETE", `/computers/${org}/tabs/${tab.data.id}`, undefined, token)).status, 200);
    assert.equal((await call("DELETE", `/computers/${org}/tabs/${tab.data.id}`, undefined, token)).code, "NOT_FOUND");
    const stopped = await call("DELETE", `/computers/${org}`, undefined, token);
    assert.deepEqual([stopped.data.state, stopped.data.socket_url], ["stopped", null]);
    assert.equal((await call("POST", `/computers/${org}/tabs`, { url: "" }, token)).code, "COMPUTER_NOT_RUNNING");
  });
});

describe("computer files", () => {
  it("uploads and downloads through a CORS preflight with Authorization, names kept exactly", async () => {
    const { token, org, host } = await runningComputer();
    const preflight = await fetch(raw(host, org, "/x"), {
      method: "OPTIONS",
      headers: { Origin: page(), "Access-Control-Request-Method": "PUT", "Access-Control-Request-Headers": "authorization,content-type" },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get("access-control-allow-origin"), page());
    assert.match(preflight.headers.get("access-control-allow-headers") ?? "", /Authorization/);

    assert.equal((await call("POST", `/computers/${org}/files/folder?path=${encodeURIComponent("/docs")}`, undefined, token)).status, 200);
    const name = "/docs/a&b #1+%.txt";
    const headers = { Authorization: `Bearer ${token}`, "Content-Type": "application/octet-stream", Origin: page() };
    const put = await fetch(raw(host, org, name), { method: "PUT", headers, body: "hello" });
    assert.equal(put.status, 204);
    const listing = await call("GET", `/computers/${org}/files?path=${encodeURIComponent("/docs")}`, undefined, token);
    assert.deepEqual(listing.data.map((entry: any) => [entry.name, entry.path, entry.dir, entry.size]), [["a&b #1+%.txt", name, false, 5]]);
    const got = await fetch(raw(host, org, name), { headers: { Authorization: `Bearer ${token}`, Origin: page() } });
    assert.equal(got.status, 200);
    assert.equal(got.headers.get("access-control-allow-origin"), page());
    assert.equal(await got.text(), "hello");
  });

  it("answers 401, 403, 404 and refuses paths that leave the workspace's files", async () => {
    const { token, org, host } = await runningComputer();
    const stranger = await account("stranger@x.io");
    const get = (path: string, bearer?: string) => fetch(raw(host, org, path), { headers: bearer ? { Authorization: `Bearer ${bearer}` } : {} });
    assert.equal((await get("/missing.txt")).status, 401);
    assert.equal((await get("/missing.txt", "not-a-token")).status, 401);
    assert.equal((await get("/missing.txt", stranger)).status, 403);
    assert.equal((await get("/missing.txt", token)).status, 404);
    for (const path of ["/../escape.txt", "/docs/../../escape.txt", "relative.txt", "/a\0b"]) {
      assert.equal((await get(path, token)).status, 400, path);
      const put = await fetch(raw(host, org, path), { method: "PUT", headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/octet-stream" }, body: "x" });
      assert.equal(put.status, 400, path);
    }
    assert.equal((await call("DELETE", `/computers/${org}/files?path=${encodeURIComponent("/../..")}`, undefined, token)).status, 400);
    await control("raw-failure", { method: "PUT", status: 500 });
    const failed = await fetch(raw(host, org, "/a.txt"), { method: "PUT", headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/octet-stream" }, body: "x" });
    assert.equal(failed.status, 500);
  });
});

describe("computer sockets", () => {
  it("streams JPEG frames after the tab's details, records input and reports a closed tab", async () => {
    const { token, org, host } = await runningComputer();
    const tab = await control("tabs", { org, tab: { owner: "bot-1", label: "Mira", title: "Docs" } });
    const wsHost = host.replace(/^http/, "ws");
    const refused = socket(`${wsHost}/api/v1/computers/${org}/tabs/${tab.id}/screen?access_token=nope`);
    const [error] = (await once(refused.ws, "unexpected-response")) as [unknown, { statusCode: number }];
    assert.equal((error as any).statusCode ?? 401, 401);

    const { ws, messages } = socket(`${wsHost}/api/v1/computers/${org}/tabs/${tab.id}/screen?every=20&access_token=${encodeURIComponent(token)}`);
    await until(() => messages.filter((m) => typeof m !== "string").length >= 3, "three frames arrive");
    assert.deepEqual(JSON.parse(messages[0] as string), { type: "tab", tab });
    const frame = messages.find((m) => typeof m !== "string") as Buffer;
    assert.deepEqual([...frame.subarray(0, 3)], [0xff, 0xd8, 0xff]);

    ws.send(JSON.stringify({ type: "input", input: { type: "text", text: "hi" } }));
    ws.send(JSON.stringify({ type: "takeover" }));
    await until(() => messages.some((m) => typeof m === "string" && m.includes('"controller":"user"')), "takeover is reported");
    const recorded = await control("recorded");
    assert.deepEqual(recorded.map((r: any) => r.message.type), ["input", "takeover"]);

    assert.equal((await control("screen", { org, tab: tab.id, message: { type: "error", error: "Page crashed" } })).sent, 1);
    await call("DELETE", `/computers/${org}/tabs/${tab.id}`, undefined, token);
    await until(() => messages.some((m) => m === JSON.stringify({ type: "closed" })), "closed is sent");
    assert.ok(messages.includes(JSON.stringify({ type: "error", error: "Page crashed" })));
    ws.close();
  });

  it("runs the echo terminal: coloured output, recorded resizes, closed on command", async () => {
    const { token, org, host } = await runningComputer();
    const { ws, messages } = socket(`${host.replace(/^http/, "ws")}/api/v1/computers/${org}/terminal?access_token=${encodeURIComponent(token)}`);
    await once(ws, "open");
    ws.send(JSON.stringify({ type: "resize", cols: 100, rows: 30 }));
    ws.send(JSON.stringify({ type: "input", data: "ls -la\r" }));
    await until(() => messages.some((m) => String(m).includes("echo:")), "the line is answered");
    const output = messages.map(String).join("");
    assert.match(output, /\x1b\[33mecho:\x1b\[0m ls -la/);
    assert.deepEqual((await control("recorded"))[0].message, { type: "resize", cols: 100, rows: 30 });
    const closed = once(ws, "close");
    assert.equal((await control("terminal/close", { org })).closed, 1);
    await closed;
  });
});
