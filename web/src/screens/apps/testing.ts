// A small in-memory service for the app screens' tests: the page's own client, with `fetch`
// answered from a table of routes, and a log of what was sent.
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { apiClient, startApiClient } from "../../lib/api/client.js";
import { responseCache } from "../../lib/api/cache.js";

export type Handler = (body: unknown, query: URLSearchParams) => unknown;
export interface Sent {
  method: string;
  path: string;
  body: unknown;
}

/** An answer that is a refusal with the service's envelope. */
export class Refusal {
  constructor(
    readonly status: number,
    readonly code: string,
    readonly message = "",
  ) {}
}

export function fakeService(routes: Record<string, Handler | unknown>) {
  startApiClient();
  responseCache.clearAll();
  apiClient().session.save({ access_token: "a", refresh_token: "r", expires_in: 900, user: { id: "u1", email: "ada@example.com" } });
  const sent: Sent[] = [];
  const spy = vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const url = new URL(String(input), "http://localhost");
    const method = init?.method ?? "GET";
    const body = typeof init?.body === "string" ? (JSON.parse(init.body) as unknown) : undefined;
    sent.push({ method, path: url.pathname.replace("/api/v1", ""), body });
    const route = routes[`${method} ${url.pathname.replace("/api/v1", "")}`];
    let answer: unknown;
    try {
      answer = typeof route === "function" ? await (route as Handler)(body, url.searchParams) : route;
    } catch (error) {
      answer = error;
    }
    if (route === undefined) answer = new Refusal(404, "NOT_FOUND", "route not found");
    const payload = answer instanceof Refusal ? { success: false, error: { code: answer.code, message: answer.message } } : { success: true, data: answer ?? null };
    return new Response(JSON.stringify(payload), { status: answer instanceof Refusal ? answer.status : 200, headers: { "Content-Type": "application/json" } });
  });
  return {
    sent,
    calls: (method: string, path: string) => sent.filter((entry) => entry.method === method && entry.path === path),
    restore: () => spy.mockRestore(),
  };
}

/**
 * For a test file: `serve(routes)` starts a fake service for one test; after each test the page
 * is unmounted, the service stopped and every mock restored.
 */
export function fakeServicePerTest() {
  let current: ReturnType<typeof fakeService> | undefined;
  afterEach(() => {
    cleanup();
    current?.restore();
    current = undefined;
    vi.restoreAllMocks();
  });
  return (routes: Record<string, Handler | unknown>) => (current = fakeService(routes));
}
