import { afterEach, describe, expect, it, vi } from "vitest";
import { computerFetch, computerHostState, rememberComputerHost } from "./index.js";

describe("the page's computer channels", () => {
  afterEach(() => {
    rememberComputerHost(undefined);
    vi.unstubAllGlobals();
  });

  it("send requests to the remembered host and refuse a plain one outside the local environment", async () => {
    const fetch = vi.fn(async () => ({ status: 200, blob: async () => new Blob() }));
    vi.stubGlobal("fetch", fetch);
    rememberComputerHost("wss://c.example");
    await computerFetch("/api/v1/computers/w", { method: "GET", headers: {} });
    expect(fetch).toHaveBeenCalledWith("https://c.example/api/v1/computers/w", { method: "GET", headers: {} });

    rememberComputerHost("http://c.example");
    expect(computerHostState().problem).toMatch(/not encrypted/);
    await expect(computerFetch("/api/v1/computers/w", { method: "GET", headers: {} })).rejects.toThrow(/not encrypted/);
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});
