// A program suite passes while something else on the machine holds port 8080, the port the local
// page build talks to: here a stand-in of the service, as scripts/run leaves it while a developer
// tries the program beside the tests. The sign-in suite runs whole, in a network namespace of its
// own, and the stand-in outside hears nothing from it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { join } from "node:path";
import { describe, test } from "node:test";
import { startService, type RunningService } from "../service/main.ts";
import { ownNetworkAvailable } from "./network.ts";

describe("a program suite beside a taken port 8080", { timeout: 300_000 }, () => {
  test("the sign-in suite passes and leaves the stand-in on 8080 alone", async (t) => {
    if (!ownNetworkAvailable()) return t.skip("no network namespace of its own here ('unshare -rn' fails): the suites share the machine's 8080");
    let outside: RunningService | undefined;
    try {
      outside = await startService({ port: 8080, testMode: true, seed: true });
    } catch (error) {
      // Held already by another program: the port is taken all the same.
      if ((error as NodeJS.ErrnoException).code !== "EADDRINUSE") throw error;
    }
    try {
      // A test runner of its own: under this one's context it would only report to it.
      const env = { ...process.env };
      delete env.NODE_TEST_CONTEXT;
      const suite = spawn(process.execPath, ["--import", "tsx", "--test", "--test-reporter=tap", join("shell", "signin.test.ts")], {
        cwd: join(import.meta.dirname, ".."),
        env,
        stdio: ["ignore", "pipe", "pipe"],
      });
      let output = "";
      suite.stdout.on("data", (chunk: Buffer) => (output += chunk.toString()));
      suite.stderr.on("data", (chunk: Buffer) => (output += chunk.toString()));
      const [code] = (await once(suite, "exit")) as [number | null];
      assert.equal(code, 0, output.slice(-6000));
      assert.match(output, /^# pass [1-9]\d*$/m, "the suite ran no test");
      assert.match(output, /^# fail 0$/m);
      assert.doesNotMatch(output, /EADDRINUSE/);
      if (outside) {
        const heard = ((await (await fetch(`${outside.url}/__test/requests`)).json()) as { data: unknown[] }).data;
        assert.deepEqual(heard, [], "the suite's program reached the stand-in outside");
      }
    } finally {
      await outside?.close();
    }
  });
});
