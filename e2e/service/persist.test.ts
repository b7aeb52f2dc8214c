// The stand-in's state in a data file: an account, its workspace and its chat outlive a restart,
// and a stand-in killed at any moment leaves a file that holds every change it had answered.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { openChatSocket } from "../lib/chat-socket.ts";
import { callApi } from "../lib/stand-in.ts";
import { startService } from "./main.ts";
import { readDataFile } from "./persist.ts";

const work = mkdtempSync(join(tmpdir(), "vesko-data-"));
after(() => rmSync(work, { recursive: true, force: true }));

const api = (base: string, method: string, path: string, body?: unknown, token?: string) => callApi(base, method, path, token, body);

describe("the data file", () => {
  it("keeps the account, the workspace and the chat across a restart", async () => {
    const file = join(work, "restart", "state.json");
    const first = await startService({ port: 0, testMode: true, data: file });
    let token = "";
    let botId = "";
    try {
      await api(first.url, "POST", "/auth/register", { name: "Ada Lovelace", email: "ada@x.io", password: "password-1" });
      const sent = (await (await fetch(`${first.url}/__test/code?email=ada@x.io`)).json()) as { data: { code: string } };
      token = (await api(first.url, "POST", "/auth/verify-otp", { email: "ada@x.io", code: sent.data.code })).data.access_token;
      const workspace = (await api(first.url, "POST", "/organizations", { name: "Engines", type: "TEAM" }, token)).data;
      botId = (await api(first.url, "POST", "/agents", { org_id: workspace.id, name: "Babbage", icon: "gem" }, token)).data.id;
      const chat = await openChatSocket(first.url, token);
      chat.act({ action: "message", agent_id: botId, message: "Hello from the analytical engine" });
      await chat.next((frame) => frame.type === "done");
      chat.ws.close();
    } finally {
      await first.close();
    }
    assert.ok(existsSync(file));
    const kept = readFileSync(file, "utf8");
    assert.ok(!kept.includes(token) && !kept.includes("password-1"), "no login and no password is kept in clear");

    const second = await startService({ port: 0, testMode: true, data: file });
    try {
      // The login from before the restart still holds, and a new sign-in works too.
      assert.equal((await api(second.url, "GET", "/me", undefined, token)).status, 200);
      const login = await api(second.url, "POST", "/auth/login", { email: "ada@x.io", password: "password-1" });
      assert.equal(login.status, 200);
      const fresh = login.data.access_token as string;
      const [workspace] = (await api(second.url, "GET", "/organizations", undefined, fresh)).data;
      assert.equal(workspace.name, "Engines");
      const bots = (await api(second.url, "GET", `/agents?org_id=${workspace.id}`, undefined, fresh)).data;
      assert.deepEqual(bots.map((bot: any) => [bot.id, bot.name, bot.icon]), [[botId, "Babbage", "gem"]]);
      const chat = await openChatSocket(second.url, fresh);
      chat.act({ action: "open", agent_id: botId });
      const session = await chat.next((frame) => frame.type === "session");
      chat.ws.close();
      assert.deepEqual(
        session.messages.map((message: any) => [message.sender_type, message.content]),
        [
          ["USER", "Hello from the analytical engine"],
          ["AGENT", "Hello, I am on it. Here is the answer."],
        ],
      );
    } finally {
      await second.close();
    }
  });

  it("a deleted account leaves nothing of its own in the file", async () => {
    const file = join(work, "deleted.json");
    const running = await startService({ port: 0, testMode: true, data: file });
    try {
      await api(running.url, "POST", "/auth/register", { name: "Gone Soon", email: "gone@x.io", password: "password-1" });
      const sent = (await (await fetch(`${running.url}/__test/code?email=gone@x.io`)).json()) as { data: { code: string } };
      const token = (await api(running.url, "POST", "/auth/verify-otp", { email: "gone@x.io", code: sent.data.code })).data.access_token;
      const workspace = (await api(running.url, "POST", "/organizations", { name: "Private Corner", type: "TEAM" }, token)).data;
      const bot = (await api(running.url, "POST", "/agents", { org_id: workspace.id, name: "Confidant" }, token)).data;
      await api(running.url, "POST", "/routines", { org_id: workspace.id, agent_id: bot.id, name: "Diary", instructions: "Write it", schedule: { frequency: "daily", time: "21:00" }, timezone: "UTC" }, token);
      const chat = await openChatSocket(running.url, token);
      chat.act({ action: "message", agent_id: bot.id, message: "My secret plan, ask my permission" });
      await chat.next((frame) => frame.type === "notification");
      chat.ws.close();
      assert.equal((await api(running.url, "POST", "/me/delete", { password: "password-1" }, token)).status, 200);
    } finally {
      await running.close();
    }
    const kept = readFileSync(file, "utf8");
    for (const trace of ["gone@x.io", "Private Corner", "Confidant", "Diary", "My secret plan", "Confidant needs your OK"]) {
      assert.ok(!kept.includes(trace), `${trace} is gone`);
    }
  });

  it("with --seed fills only a new file; a file it cannot read is refused, never overwritten", async () => {
    const file = join(work, "seeded.json");
    const first = await startService({ port: 0, seed: true, data: file });
    const token = (await api(first.url, "POST", "/auth/login", { email: "demo@vesko.test", password: "vesko-demo-2026" })).data.access_token;
    const [workspace] = (await api(first.url, "GET", "/organizations", undefined, token)).data;
    await api(first.url, "DELETE", "/agents/bot-mira", undefined, token);
    await first.close();
    const second = await startService({ port: 0, seed: true, data: file });
    const names = (await api(second.url, "GET", `/agents?org_id=${workspace.id}`, undefined, token)).data.map((bot: any) => bot.name);
    await second.close();
    assert.deepEqual(names, ["Otto", "Juno"], "the seed did not come back over the kept state");

    const foreign = join(work, "foreign.json");
    writeFileSync(foreign, "{\"format\": 1, \"state\": ");
    await assert.rejects(startService({ port: 0, data: foreign }), /is not a state file of the stand-in/);
    assert.throws(() => readDataFile(foreign));
  });

  it("a stand-in killed in the middle of writing leaves the last good state", { timeout: 120_000 }, async () => {
    const file = join(work, "killed", "state.json");
    let answered = 0;
    for (let round = 0; round < 4; round += 1) {
      const child = spawn(process.execPath, ["--import", "tsx", "service/main.ts", "--port", "0", "--test-mode", "--data", file], {
        cwd: join(import.meta.dirname, ".."),
        stdio: ["ignore", "pipe", "inherit"],
      });
      const url = await new Promise<string>((resolve, reject) => {
        let out = "";
        child.stdout.on("data", (chunk) => {
          out += chunk;
          const found = /listening on (\S+)/.exec(out);
          if (found?.[1]) resolve(found[1]);
        });
        child.once("exit", (code) => reject(new Error(`the stand-in ended with ${code}`)));
      });
      if (round === 0) {
        await api(url, "POST", "/auth/register", { name: "K", email: "k@x.io", password: "password-1" });
        const sent = (await (await fetch(`${url}/__test/code?email=k@x.io`)).json()) as { data: { code: string } };
        const made = await api(url, "POST", "/auth/verify-otp", { email: "k@x.io", code: sent.data.code });
        await api(url, "POST", "/organizations", { name: "W", type: "TEAM" }, made.data.access_token);
      }
      const login = await api(url, "POST", "/auth/login", { email: "k@x.io", password: "password-1" });
      assert.equal(login.status, 200, `round ${round}: ${JSON.stringify(login)}`);
      const token = login.data.access_token as string;
      const orgId = (await api(url, "GET", "/organizations", undefined, token)).data[0].id as string;
      // Many changes, each a large write, and the kill lands while some are still coming.
      const big = "b".repeat(19_000);
      let stop = false;
      const writers = Array.from({ length: 4 }, async () => {
        while (!stop) {
          const made = await api(url, "POST", "/agents", { org_id: orgId, name: `Bot ${answered}`, instruction: big }, token).catch(() => null);
          if (made?.status === 200 && !stop) answered += 1;
        }
      });
      await new Promise((resolve) => setTimeout(resolve, 150 + round * 120));
      stop = true;
      const counted = answered;
      child.kill("SIGKILL");
      await new Promise((resolve) => child.once("exit", resolve));
      await Promise.allSettled(writers);

      const state = readDataFile(file);
      assert.ok(state, "the file is there and whole");
      const bots = (state.agents as unknown[]).length;
      assert.ok(bots >= counted, `round ${round}: ${bots} bots kept, ${counted} were answered`);
    }
    assert.ok(answered > 0);
    // A stray temporary file of a killed write is harmless to the next start.
    const strays = readdirSync(join(work, "killed")).filter((name) => name.endsWith(".tmp"));
    writeFileSync(join(work, "killed", "state.json.12345.tmp"), "{\"format\": 1, \"sta");
    const again = await startService({ port: 0, data: file });
    const login = await api(again.url, "POST", "/auth/login", { email: "k@x.io", password: "password-1" });
    await again.close();
    assert.equal(login.status, 200, `strays before: ${strays.join(", ")}`);
  });
});
