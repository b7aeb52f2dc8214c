// Requests to the workspace computer: the REST-like calls that go to the computer host, and
// raw file download and upload with the access token as a bearer header.
import { API_PATHS } from "../api/paths.js";
import { shellFetch, type SendInit, type ShellBridge } from "../api/transport.js";
import { ComputerHostError, type ComputerHostState } from "./host.js";

export interface ComputerRequest {
  method: string;
  headers: Record<string, string>;
  body?: string | Uint8Array | undefined;
  signal?: AbortSignal | undefined;
}

/** The part of an answer the computer's callers read: the status and the raw body. */
export interface ComputerResponse {
  status: number;
  blob(): Promise<Blob>;
}

export interface ComputerFetchOptions {
  host: () => ComputerHostState;
  /** The API base, used inside the shell when there is no computer host. */
  apiUrl: () => string;
  /** Finds the shell bridge; undefined in a browser. */
  shell: () => ShellBridge | undefined;
  fetch: (url: string, init: RequestInit) => Promise<ComputerResponse>;
}

/**
 * Where a computer request goes: the computer host followed by the path; without a host, the
 * API transport's own rule (the API base inside the shell, the bare path on the page's origin
 * in a browser). A refused host raises its sentence.
 */
export function computerRequestUrl(state: ComputerHostState, path: string, apiUrl: string, inShell: boolean): string {
  if (state.problem !== null) throw new ComputerHostError(state.problem);
  if (state.host !== null) return state.host + path;
  return inShell ? apiUrl + path : path;
}

function shellBody(body: ComputerRequest["body"]): SendInit["body"] {
  // The shell's HTTP facility takes bytes as a list of numbers.
  return body instanceof Uint8Array ? (Array.from(body) as unknown as string) : body;
}

export function createComputerFetch(options: ComputerFetchOptions) {
  return async function computerFetch(path: string, request: ComputerRequest): Promise<ComputerResponse> {
    const bridge = options.shell();
    const url = computerRequestUrl(options.host(), path, options.apiUrl(), bridge !== undefined);
    if (bridge) {
      const response = await shellFetch(bridge, url, {
        method: request.method,
        headers: request.headers,
        body: shellBody(request.body),
        signal: request.signal,
      });
      return {
        status: response.status,
        async blob() {
          if (!response.bytes) throw new Error("The shell gave no file content.");
          return new Blob([(await response.bytes()) as Uint8Array<ArrayBuffer>]);
        },
      };
    }
    const init: RequestInit = { method: request.method, headers: request.headers };
    if (request.body !== undefined) init.body = request.body as BodyInit;
    if (request.signal) init.signal = request.signal;
    return options.fetch(url, init);
  };
}

export type ComputerFetch = ReturnType<typeof createComputerFetch>;

const ok = (status: number) => status >= 200 && status <= 299;

export interface ComputerFileOptions {
  computerFetch: ComputerFetch;
  /** A fresh access token from the API client. */
  accessToken: () => Promise<string>;
}

export function createComputerFiles({ computerFetch, accessToken }: ComputerFileOptions) {
  return {
    /** The file's content; raises "Download failed (<status>)" for any answer outside 200-299. */
    async downloadComputerFile(org: string, path: string): Promise<Blob> {
      const token = await accessToken();
      const response = await computerFetch(API_PATHS.computerFileRaw(org, path), {
        method: "GET",
        headers: { Authorization: `Bearer ${token}` },
      });
      if (!ok(response.status)) throw new Error(`Download failed (${response.status})`);
      return response.blob();
    },
    /** Writes bytes to the path; raises "Upload failed (<status>)" for any answer outside 200-299. */
    async uploadComputerFile(org: string, path: string, bytes: Uint8Array): Promise<void> {
      const token = await accessToken();
      const response = await computerFetch(API_PATHS.computerFileRaw(org, path), {
        method: "PUT",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/octet-stream" },
        body: bytes,
      });
      if (!ok(response.status)) throw new Error(`Upload failed (${response.status})`);
    },
  };
}

/**
 * The path of `name` inside `folder` on the computer: one "/" between them whatever the
 * folder looks like, so the root ("" or "/") and a folder shown with a trailing slash never
 * give "//name".
 */
export function joinComputerPath(folder: string, name: string): string {
  const base = folder.replace(/\/+$/, "");
  const leaf = name.replace(/^\/+/, "");
  return `${base}/${leaf}`;
}
