// Helpers shared by this folder's tests: a scripted `send`, a memory login storage, and
// promises settled by hand.
import type { LoginAnswer } from "./session.js";
import type { LoginStorageAdapter } from "./storage.js";
import type { Send, SendInit, SendResponse } from "./transport.js";

export interface SentRequest {
  path: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  token: string | null;
  signal: AbortSignal | undefined;
}

export function reply(status: number, body?: unknown): SendResponse {
  return {
    status,
    headers: { get: () => null },
    json: async () => {
      if (body === undefined) throw new SyntaxError("no body");
      if (typeof body === "string") return JSON.parse(body) as unknown;
      return body;
    },
  };
}

export const ok = (data: unknown) => reply(200, { success: true, data });
export const fail = (status: number, code: string, message = "") =>
  reply(status, { success: false, error: { code, message } });

export function scriptedSend(answer: (request: SentRequest) => SendResponse | Promise<SendResponse>) {
  const requests: SentRequest[] = [];
  const send: Send = async (path: string, init: SendInit) => {
    const auth = init.headers.Authorization;
    const request: SentRequest = {
      path,
      method: init.method,
      headers: init.headers,
      body: init.body === undefined ? undefined : (JSON.parse(init.body) as unknown),
      token: auth ? auth.replace(/^Bearer /, "") : null,
      signal: init.signal,
    };
    requests.push(request);
    return answer(request);
  };
  return { send, requests };
}

export function memoryLogin(initial: string | null = null): LoginStorageAdapter & { text: string | null } {
  const store = {
    text: initial,
    read: () => store.text,
    write: (text: string) => {
      store.text = text;
    },
    remove: () => {
      store.text = null;
    },
  };
  return store;
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function loginAnswer(name: string, expiresIn = 900): LoginAnswer {
  return {
    access_token: `access-${name}`,
    refresh_token: `refresh-${name}`,
    expires_in: expiresIn,
    user: { id: "u1", email: "ada@example.com" },
  };
}
