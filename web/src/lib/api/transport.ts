// The one way a REST call leaves the page: the browser's fetch outside the shell, the shell's
// HTTP plug-in inside it.

export interface SendInit {
  method: string;
  headers: Record<string, string>;
  /** JSON text, or none. */
  body?: string | undefined;
  signal?: AbortSignal | undefined;
}

export interface SendResponse {
  status: number;
  headers: { get(name: string): string | null };
  /** Reads the body once and parses it as JSON; rejects when there is none or it is not JSON. */
  json(): Promise<unknown>;
}

export type Send = (path: string, init: SendInit) => Promise<SendResponse>;

/** The object the shell injects into its own pages. */
export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
}

function shellBridge(): ShellBridge | undefined {
  const marker = (globalThis as { __VESKO_SHELL__?: unknown }).__VESKO_SHELL__;
  return marker ? (marker as ShellBridge) : undefined;
}

export function isInShell(): boolean {
  return Boolean((globalThis as { __VESKO_SHELL__?: unknown }).__VESKO_SHELL__);
}

/** Statuses whose responses carry no body, whatever the server sent. */
export const NULL_BODY_STATUSES: ReadonlySet<number> = new Set([101, 103, 204, 205, 304]);

function abortError(): Error {
  const error = new Error("The request was aborted.");
  error.name = "AbortError";
  return error;
}

class HeaderList {
  private readonly values = new Map<string, string>();
  constructor(pairs: ReadonlyArray<readonly [string, string]>) {
    for (const [name, value] of pairs) {
      const key = name.toLowerCase();
      const before = this.values.get(key);
      this.values.set(key, before === undefined ? value : `${before}, ${value}`);
    }
  }
  get(name: string): string | null {
    return this.values.get(name.toLowerCase()) ?? null;
  }
}

/**
 * What the HTTP plug-in's `fetch_send` answers: the status line, the headers as name/value
 * pairs, the request's id, under which `fetch_read_body` reads the body chunk by chunk
 * (`Uint8Array`s; an empty chunk or null ends it), and the body's own address on the page's
 * scheme, which gives the same bytes to one plain fetch, without a command per chunk.
 */
interface ShellResponseHead {
  status: number;
  headers?: Array<[string, string]>;
  requestId?: number | null;
  bodyUrl?: string | null;
}

function isHead(value: unknown): value is ShellResponseHead {
  return typeof value === "object" && value !== null && typeof (value as { status?: unknown }).status === "number";
}

function concat(chunks: Uint8Array[]): Uint8Array {
  const total = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/**
 * Fetches `url` through the shell's HTTP plug-in. The conversation: `fetch` registers the
 * request and answers its id; `fetch_send` performs it and answers the head; the body is read
 * from the head's `bodyUrl` (or, from a shell without one, by `fetch_read_body` chunk by chunk);
 * `fetch_cancel` and `fetch_cancel_body` end the request or its body early. Aborting the signal cancels whichever of the two is under way.
 */
export async function shellFetch(bridge: ShellBridge, url: string, init: SendInit): Promise<SendResponse> {
  const { signal } = init;
  if (signal?.aborted) throw abortError();
  const requestId = await bridge.invoke("plugin:http|fetch", {
    method: init.method,
    url,
    headers: Object.entries(init.headers),
    ...(init.body !== undefined && init.body !== null ? { body: init.body } : {}),
  });
  if (typeof requestId !== "number") throw new Error("The shell gave no request id.");

  let bodyRid: number | null = null;
  let phase: "request" | "body" | "done" = "request";
  const onAbort = () => {
    if (phase === "request") void bridge.invoke("plugin:http|fetch_cancel", { requestId }).catch(() => {});
    else if (phase === "body" && bodyRid !== null) {
      void bridge.invoke("plugin:http|fetch_cancel_body", { requestId: bodyRid }).catch(() => {});
    }
    phase = "done";
  };
  if (signal?.aborted) {
    onAbort();
    throw abortError();
  }
  signal?.addEventListener("abort", onAbort, { once: true });

  let head: unknown;
  try {
    head = await bridge.invoke("plugin:http|fetch_send", { requestId });
  } catch (error) {
    signal?.removeEventListener("abort", onAbort);
    throw signal?.aborted ? abortError() : error;
  }
  if (signal?.aborted) {
    // The abort came after the head: the request is over, but its body may still be open.
    if (isHead(head) && typeof head.requestId === "number") {
      void bridge.invoke("plugin:http|fetch_cancel_body", { requestId: head.requestId }).catch(() => {});
    }
    throw abortError();
  }
  if (!isHead(head)) {
    signal?.removeEventListener("abort", onAbort);
    throw new Error("The shell gave no response.");
  }
  bodyRid = typeof head.requestId === "number" ? head.requestId : null;
  const hasBody = !NULL_BODY_STATUSES.has(head.status) && bodyRid !== null;
  if (hasBody) phase = "body";
  else {
    phase = "done";
    signal?.removeEventListener("abort", onAbort);
    if (bodyRid !== null) void bridge.invoke("plugin:http|fetch_cancel_body", { requestId: bodyRid }).catch(() => {});
  }

  let used = false;
  const readBody = async (): Promise<Uint8Array> => {
    if (used) throw new TypeError("The body has already been read.");
    used = true;
    if (!hasBody || bodyRid === null) throw new SyntaxError("The response has no body.");
    if (typeof head.bodyUrl === "string") return readBodyAt(head.bodyUrl);
    const chunks: Uint8Array[] = [];
    try {
      for (;;) {
        if (signal?.aborted) throw abortError();
        const chunk = await bridge.invoke("plugin:http|fetch_read_body", { requestId: bodyRid });
        if (signal?.aborted) throw abortError();
        // ArrayBuffer.isView rather than instanceof: the bytes may come from another realm.
        if (!ArrayBuffer.isView(chunk) || chunk.byteLength === 0) break;
        chunks.push(new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength));
      }
    } catch (error) {
      // A read cut short by our own cancel reports as the abort it is.
      throw signal?.aborted ? abortError() : error;
    } finally {
      phase = "done";
      signal?.removeEventListener("abort", onAbort);
    }
    return concat(chunks);
  };

  const readBodyAt = async (bodyUrl: string): Promise<Uint8Array> => {
    try {
      const response = await fetch(bodyUrl, { cache: "no-store", ...(signal ? { signal } : {}) });
      if (!response.ok) throw new Error(`The shell could not hand over the response (${response.status}).`);
      return new Uint8Array(await response.arrayBuffer());
    } catch (error) {
      throw signal?.aborted ? abortError() : error;
    } finally {
      phase = "done";
      signal?.removeEventListener("abort", onAbort);
    }
  };

  return {
    status: head.status,
    headers: new HeaderList(head.headers ?? []),
    async json() {
      const bytes = await readBody();
      return JSON.parse(new TextDecoder().decode(bytes)) as unknown;
    },
  };
}

export interface SendOptions {
  /** The API base used inside the shell. */
  apiUrl: string;
  /** Prefix for the browser's fetch; empty in the page (same origin), absolute under Node. */
  origin?: string;
  /** Finds the shell bridge; by default the injected marker object. */
  shell?: () => ShellBridge | undefined;
  fetch?: (url: string, init: RequestInit) => Promise<SendResponse>;
}

export function createSend(options: SendOptions): Send {
  const findShell = options.shell ?? shellBridge;
  return (path, init) => {
    const bridge = findShell();
    if (bridge) return shellFetch(bridge, options.apiUrl + path, init);
    const doFetch = options.fetch ?? ((url: string, request: RequestInit) => globalThis.fetch(url, request));
    const request: RequestInit = { method: init.method, headers: init.headers };
    if (init.body !== undefined) request.body = init.body;
    if (init.signal) request.signal = init.signal;
    return doFetch((options.origin ?? "") + path, request);
  };
}
