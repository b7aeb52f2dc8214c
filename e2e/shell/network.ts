// A network of its own for a program test. The local page build talks to its API on the fixed
// port 8080, so a test of the real program needs that port; inside a network namespace of its
// own (an unprivileged user namespace: `unshare -rn`) 8080 is free whatever else runs on the
// machine (scripts/run, another suite), and suites no longer queue for it. Where the machine
// gives no such namespace, the suites fall back to taking the machine's port 8080 one at a time.
import { execFileSync } from "node:child_process";
import { existsSync, rmSync } from "node:fs";
import { connect, createServer, type Server } from "node:net";
import { join } from "node:path";

/** Set inside a namespace made by `ownNetworkCommand`: port 8080 there is the suite's alone. */
export const OWN_NETWORK_ENV = "VESKO_OWN_NETWORK";

let available: boolean | undefined;

/** Whether a network namespace of our own can be had here (with its loop-back device up). */
export function ownNetworkAvailable(): boolean {
  available ??= (() => {
    try {
      execFileSync("unshare", ["-rn", "sh", "-c", "ip link set lo up"], { stdio: "ignore" });
      return true;
    } catch {
      return false;
    }
  })();
  return available;
}

/** Says once, on stderr, why a suite shares the machine's port 8080. */
export function noteSharedNetwork(suite: string): void {
  process.stderr.write(
    `${suite}: no network namespace of its own here ('unshare -rn' fails), so it takes the machine's port 8080, ` +
      "waiting while another program holds it\n",
  );
}

/**
 * `command args…` to run inside a network namespace of its own, with the loop-back device up and
 * OWN_NETWORK_ENV set; `bridge` (from `openPortBridge`) first makes ports of the namespace reach
 * servers outside. Gives the command unchanged when no namespace can be had.
 */
export function ownNetworkCommand(command: string, args: readonly string[], bridge?: PortBridge): [string, string[]] {
  if (!ownNetworkAvailable()) return [command, [...args]];
  const inner = bridge
    ? [process.execPath, "--import", "tsx", join(import.meta.dirname, "bridge-inside.ts"), bridge.dir, ...bridge.mappings, "--", command, ...args]
    : [command, ...args];
  return ["unshare", ["-rn", "sh", "-c", `ip link set lo up && ${OWN_NETWORK_ENV}=1 exec "$@"`, "sh", ...inner]];
}

/** Unix sockets outside the namespace, one for each port outside that the namespace reaches. */
export interface PortBridge {
  dir: string;
  /** "inside:outside" port pairs for bridge-inside.ts. */
  mappings: string[];
  close(): Promise<void>;
}

/** The socket through which the namespace reaches `port` outside. */
export const bridgeSocket = (dir: string, port: number) => join(dir, `port-${port}.sock`);

/**
 * Lets the namespace's 127.0.0.1:inside reach 127.0.0.1:outside of this machine, for each
 * [inside, outside] pair: a Unix socket in `dir` (files are shared across network namespaces)
 * per outside port, whose connections go on to that port.
 */
export async function openPortBridge(dir: string, ports: ReadonlyArray<readonly [number, number]>): Promise<PortBridge> {
  const servers: Server[] = [];
  for (const outside of new Set(ports.map(([, port]) => port))) {
    const path = bridgeSocket(dir, outside);
    if (existsSync(path)) rmSync(path);
    const server = createServer((local) => {
      const remote = connect(outside, "127.0.0.1");
      local.pipe(remote).pipe(local);
      local.on("error", () => remote.destroy());
      remote.on("error", () => local.destroy());
    });
    await new Promise<void>((done, fail) => {
      server.once("error", fail);
      server.listen(path, () => done());
    });
    servers.push(server);
  }
  return {
    dir,
    mappings: ports.map(([inside, outside]) => `${inside}:${outside}`),
    close: async () => {
      await Promise.all(servers.map((server) => new Promise((done) => server.close(done))));
    },
  };
}
