import { describe, expect, it } from "vitest";
import { API_PATHS } from "../api/paths.js";
import type { ComputerHostState } from "./host.js";
import { createComputerSocketOpener } from "./socket.js";

class FakeSocket {
  binaryType = "blob";
  constructor(readonly url: string) {}
}

function opener(state: ComputerHostState, apiUrl = "http://localhost:8080", tokens = ["t+/=1"]) {
  const made: FakeSocket[] = [];
  const open = createComputerSocketOpener({
    host: () => state,
    apiUrl: () => apiUrl,
    pageOrigin: () => "https://page.example",
    accessToken: async () => tokens.shift() ?? "none",
    createSocket: (url) => {
      const socket = new FakeSocket(url);
      made.push(socket);
      return socket;
    },
  });
  return { open, made };
}

describe("openComputerSocket", () => {
  it("opens the screen socket on the computer host with wss and the token after an ampersand", async () => {
    const { open } = opener({ host: "https://c.example", problem: null });
    const socket = await open(API_PATHS.computerScreen("w", "t", 1000));
    expect(socket.url).toBe("wss://c.example/api/v1/computers/w/tabs/t/screen?every=1000&access_token=t%2B%2F%3D1");
    expect(socket.binaryType).toBe("arraybuffer");
  });

  it.each([
    ["the API origin without a status", "http://localhost:8080", "ws://localhost:8080/api/v1/computers/w/terminal?access_token=t%2B%2F%3D1"],
    ["the page's origin without an API base", "", "wss://page.example/api/v1/computers/w/terminal?access_token=t%2B%2F%3D1"],
  ])("goes to %s", async (_, apiUrl, url) => {
    const { open } = opener({ host: null, problem: null }, apiUrl);
    expect((await open(API_PATHS.computerTerminal("w"))).url).toBe(url);
  });

  it("takes a fresh token for every socket", async () => {
    const { open } = opener({ host: "https://c.example", problem: null }, "", ["one", "two"]);
    await open("/a");
    const second = await open("/b");
    expect(second.url).toBe("wss://c.example/b?access_token=two");
  });

  it("makes no socket for a refused host and raises its sentence", async () => {
    const problem = "The computer's address ws://c.example is not encrypted, so your login is not sent to it.";
    const { open, made } = opener({ host: null, problem });
    await expect(open("/a")).rejects.toThrow(problem);
    expect(made).toHaveLength(0);
  });
});
