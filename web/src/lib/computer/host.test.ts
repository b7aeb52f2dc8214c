import { describe, expect, it } from "vitest";
import { API_PATHS as paths } from "../api/paths.js";
import {
  checkComputerHost,
  computerBase,
  computerSocketUrl,
  createComputerHostStore,
  ComputerHostError,
} from "./host.js";

describe("checkComputerHost", () => {
  it.each([
    ["https://c.example", false, "https://c.example"],
    ["wss://c.example:8443/ws?x=1", false, "https://c.example:8443"],
    ["https://user:pw@c.example/some/path", false, "https://c.example"],
    ["http://localhost:9090", true, "http://localhost:9090"],
    ["ws://127.0.0.1:9090/", true, "http://127.0.0.1:9090"],
    ["http://LOCALHOST:9090", true, "http://localhost:9090"],
    ["ws://127.255.3.4:9090", true, "http://127.255.3.4:9090"],
    ["http://127.1:9090", true, "http://127.0.0.1:9090"],
    ["ws://[::1]:9090", true, "http://[::1]:9090"],
    ["http://[0:0::1]:9090", true, "http://[::1]:9090"],
    ["  https://c.example/  ", false, "https://c.example"],
  ])("accepts %s (local %s) as %s", (socketUrl, local, host) => {
    expect(checkComputerHost(socketUrl, local)).toEqual({ ok: true, host });
  });

  it.each([
    ["http://c.example", "The computer's address http://c.example is not encrypted, so your login is not sent to it."],
    ["ws://c.example:81", "The computer's address ws://c.example:81 is not encrypted, so your login is not sent to it."],
    ["ftp://c.example", "The computer's address ftp://c.example is not a web address the page can reach."],
    ["not a url", `The computer's address "not a url" is not a web address.`],
  ])("refuses %s outside the local environment", (socketUrl, problem) => {
    expect(checkComputerHost(socketUrl, false)).toEqual({ ok: false, problem });
  });

  // In the local environment plain addresses still only reach this machine: the token would
  // otherwise cross the network in clear.
  it.each([
    "http://c.example",
    "ws://c.example:9090",
    "http://192.168.1.20:9090",
    "ws://10.0.0.1",
    "http://128.0.0.1",
    "http://localhost.evil.example",
    "http://127.0.0.1.evil.example",
    "ws://[::2]:9090",
    "http://[::ffff:127.0.0.1]",
    "http://0.0.0.0:9090",
  ])("refuses the plain address %s in the local environment", (socketUrl) => {
    const check = checkComputerHost(socketUrl, true);
    expect(check.ok).toBe(false);
    expect(!check.ok && check.problem).toMatch(/is not encrypted, so your login is not sent to it\.$/);
  });
});

describe("the host store", () => {
  it("follows the latest status: a new host, a refused one, none", () => {
    let local = false;
    const store = createComputerHostStore(() => local);
    expect(store.get()).toEqual({ host: null, problem: null });
    store.remember("wss://c.example");
    expect(store.get()).toEqual({ host: "https://c.example", problem: null });
    store.remember("http://evil.example");
    expect(store.get().host).toBeNull();
    expect(store.get().problem).toMatch(/not encrypted/);
    local = true;
    store.remember("http://localhost:9090");
    expect(store.get()).toEqual({ host: "http://localhost:9090", problem: null });
    store.remember(undefined);
    expect(store.get()).toEqual({ host: null, problem: null });
    store.remember("https://c.example");
    store.remember("");
    expect(store.get()).toEqual({ host: null, problem: null });
  });
});

describe("computerBase", () => {
  it.each([
    [{ host: "https://c.example", problem: null }, "https://api.example", "https://c.example"],
    [{ host: null, problem: null }, "https://api.example", "https://api.example"],
    [{ host: null, problem: null }, "", "http://page.example"],
  ])("%j with api %s gives %s", (state, apiUrl, base) => {
    expect(computerBase(state, apiUrl, "http://page.example")).toBe(base);
  });

  it("raises the refusal instead of falling back to the API", () => {
    const state = { host: null, problem: "The computer's address http://x is not encrypted, so your login is not sent to it." };
    expect(() => computerBase(state, "https://api.example", "")).toThrow(ComputerHostError);
    expect(() => computerBase(state, "https://api.example", "")).toThrow(state.problem);
  });
});

describe("computerSocketUrl", () => {
  const token = "a+b/c==";
  it.each([
    ["https://c.example", paths.computerTerminal("w1"), "wss://c.example/api/v1/computers/w1/terminal?access_token=a%2Bb%2Fc%3D%3D"],
    ["http://localhost:8080", paths.computerTerminal("w1"), "ws://localhost:8080/api/v1/computers/w1/terminal?access_token=a%2Bb%2Fc%3D%3D"],
    [
      "https://c.example",
      paths.computerScreen("w1", "t1", 1000),
      "wss://c.example/api/v1/computers/w1/tabs/t1/screen?every=1000&access_token=a%2Bb%2Fc%3D%3D",
    ],
  ])("%s + %s", (base, path, url) => {
    expect(computerSocketUrl(base, path, token)).toBe(url);
  });

  it("hands the token and the other query values over unchanged", () => {
    const url = new URL(computerSocketUrl("https://c.example", paths.computerScreen("w 1", "t/1", 999.6), token));
    expect(url.protocol).toBe("wss:");
    expect(url.searchParams.get("access_token")).toBe(token);
    expect(url.searchParams.get("every")).toBe("1000");
    expect(url.pathname).toBe("/api/v1/computers/w%201/tabs/t%2F1/screen");
  });
});
