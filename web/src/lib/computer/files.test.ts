import { describe, expect, it, vi } from "vitest";
import type { ShellBridge } from "../api/transport.js";
import { createComputerFetch, createComputerFiles, computerRequestUrl, joinComputerPath, type ComputerResponse } from "./files.js";
import type { ComputerHostState } from "./host.js";

const noHost: ComputerHostState = { host: null, problem: null };
const host: ComputerHostState = { host: "https://c.example", problem: null };
const refused: ComputerHostState = { host: null, problem: "The computer's address http://c.example is not encrypted, so your login is not sent to it." };

function browserFiles(state: ComputerHostState, status = 200, body = "content") {
  const fetch = vi.fn(async (_url: string, _init: RequestInit): Promise<ComputerResponse> => ({
    status,
    blob: async () => new Blob([body]),
  }));
  const computerFetch = createComputerFetch({ host: () => state, apiUrl: () => "https://api.example", shell: () => undefined, fetch });
  const files = createComputerFiles({ computerFetch, accessToken: async () => "tok+/=" });
  return { fetch, files };
}

describe("computerRequestUrl", () => {
  it.each([
    [host, false, "https://c.example/api/v1/computers/w"],
    [host, true, "https://c.example/api/v1/computers/w"],
    [noHost, true, "https://api.example/api/v1/computers/w"],
    [noHost, false, "/api/v1/computers/w"],
  ])("%j in shell %s goes to %s", (state, inShell, url) => {
    expect(computerRequestUrl(state, "/api/v1/computers/w", "https://api.example", inShell)).toBe(url);
  });

  it("refuses a host that was refused, with its sentence", () => {
    expect(() => computerRequestUrl(refused, "/p", "https://api.example", false)).toThrow(refused.problem!);
  });
});

describe("raw file download and upload", () => {
  it("sends an awkward file name and ids unchanged, with a fresh bearer token", async () => {
    const { fetch, files } = browserFiles(host);
    const blob = await files.downloadComputerFile("work/space?1", "/home/a&b #1+%.txt");
    expect(await blob.text()).toBe("content");
    const [url, init] = fetch.mock.calls[0]!;
    const parsed = new URL(url);
    expect(parsed.origin).toBe("https://c.example");
    expect(parsed.pathname).toBe("/api/v1/computers/work%2Fspace%3F1/files/raw");
    expect(parsed.searchParams.get("path")).toBe("/home/a&b #1+%.txt");
    expect([...parsed.searchParams.keys()]).toEqual(["path"]);
    expect(init).toEqual({ method: "GET", headers: { Authorization: "Bearer tok+/=" } });
  });

  it("uploads the bytes as an octet stream", async () => {
    const { fetch, files } = browserFiles(noHost);
    const bytes = new Uint8Array([0, 1, 255]);
    await files.uploadComputerFile("w", joinComputerPath("/", "a&b #1+%.txt"), bytes);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe("/api/v1/computers/w/files/raw?path=%2Fa%26b%20%231%2B%25.txt");
    expect(init).toEqual({
      method: "PUT",
      headers: { Authorization: "Bearer tok+/=", "Content-Type": "application/octet-stream" },
      body: bytes,
    });
  });

  it.each([
    [404, "download", "Download failed (404)"],
    [500, "download", "Download failed (500)"],
    [199, "download", "Download failed (199)"],
    [300, "upload", "Upload failed (300)"],
    [500, "upload", "Upload failed (500)"],
  ])("status %i on %s raises %s", async (status, kind, message) => {
    const { files } = browserFiles(host, status);
    const run = kind === "download" ? files.downloadComputerFile("w", "/x") : files.uploadComputerFile("w", "/x", new Uint8Array());
    await expect(run).rejects.toThrow(message);
  });

  it("sends nothing, and no token, to a refused host", async () => {
    const { fetch, files } = browserFiles(refused);
    await expect(files.downloadComputerFile("w", "/x")).rejects.toThrow(refused.problem!);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("goes through the shell's HTTP facility inside the shell, bytes in and out", async () => {
    const calls: Array<[string, Record<string, unknown> | undefined]> = [];
    const chunks = [new Uint8Array([1, 2]), new Uint8Array([3]), new Uint8Array()];
    const bridge: ShellBridge = {
      async invoke(cmd, args) {
        calls.push([cmd, args]);
        if (cmd === "plugin:http|fetch") return 3;
        if (cmd === "plugin:http|fetch_send") return { status: 200, headers: [], requestId: 4, bodyUrl: null };
        if (cmd === "plugin:http|fetch_read_body") return chunks.shift();
        return null;
      },
    };
    const fetch = vi.fn();
    const computerFetch = createComputerFetch({ host: () => host, apiUrl: () => "https://api.example", shell: () => bridge, fetch });
    const files = createComputerFiles({ computerFetch, accessToken: async () => "t" });
    const blob = await files.downloadComputerFile("w", "/f");
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([1, 2, 3]);
    expect(calls[0]).toEqual([
      "plugin:http|fetch",
      { method: "GET", url: "https://c.example/api/v1/computers/w/files/raw?path=%2Ff", headers: [["Authorization", "Bearer t"]] },
    ]);

    calls.length = 0;
    await files.uploadComputerFile("w", "/f", new Uint8Array([9, 200]));
    expect(calls[0]?.[1]).toMatchObject({ method: "PUT", body: [9, 200] });
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe("joinComputerPath", () => {
  it.each([
    ["/", "New folder", "/New folder"],
    ["", "New folder", "/New folder"],
    ["/home/user", "a.txt", "/home/user/a.txt"],
    ["/home/user/", "a.txt", "/home/user/a.txt"],
    ["/home/user//", "a.txt", "/home/user/a.txt"],
    ["/home", "/a.txt", "/home/a.txt"],
  ])("%j + %j is %j", (folder, name, path) => {
    expect(joinComputerPath(folder, name)).toBe(path);
  });
});
