// Runs first inside a program test's network namespace (see network.ts): listens on each inside
// port of the loop-back addresses, hands every connection to the Unix socket of its outside port,
// and once all listen runs the command; ends with the command's status.
// Usage: node --import tsx shell/bridge-inside.ts <socket dir> <inside:outside>... -- <command> [args…]
import { spawn } from "node:child_process";
import { connect, createServer, type Server } from "node:net";
import { bridgeSocket } from "./network.ts";

const args = process.argv.slice(2);
const split = args.indexOf("--");
const [dir, ...mappings] = split > 0 ? args.slice(0, split) : [];
const [command, ...commandArgs] = split > 0 ? args.slice(split + 1) : [];
if (!dir || !command) throw new Error("usage: bridge-inside.ts <socket dir> <inside:outside>... -- <command> [args…]");

function listen(server: Server, port: number, host: string): Promise<boolean> {
  return new Promise((done) => {
    server.once("error", () => done(false));
    server.listen(port, host, () => done(true));
  });
}

const servers: Server[] = [];
for (const mapping of mappings) {
  const [inside, outside] = mapping.split(":").map(Number);
  if (!inside || !outside) throw new Error(`bridge-inside.ts: not a port pair: ${mapping}`);
  const forward = () =>
    createServer((local) => {
      const remote = connect(bridgeSocket(dir, outside));
      local.pipe(remote).pipe(local);
      local.on("error", () => remote.destroy());
      remote.on("error", () => local.destroy());
    });
  const v4 = forward();
  if (!(await listen(v4, inside, "127.0.0.1"))) throw new Error(`bridge-inside.ts: port ${inside} is taken inside the namespace`);
  servers.push(v4);
  // "localhost" may resolve to ::1 first; answer there too when the namespace has it.
  const v6 = forward();
  if (await listen(v6, inside, "::1")) servers.push(v6);
}

const child = spawn(command, commandArgs, { stdio: "inherit" });
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"] as const) process.on(signal, () => child.kill(signal));
child.on("error", (error) => {
  process.stderr.write(`bridge-inside.ts: ${error.message}\n`);
  process.exit(127);
});
child.on("exit", (code, signal) => {
  for (const server of servers) server.close();
  process.exit(code ?? (signal ? 128 : 1));
});
