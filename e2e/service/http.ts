// The envelope and the small request helpers every route uses.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Store, User } from "./store.ts";

export class ServiceError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

export const fail = (status: number, code: string, message: string): never => {
  throw new ServiceError(status, code, message);
};

/** A route result that answers 204 with no body. */
export const NO_CONTENT = Symbol("no content");

export interface Context {
  store: Store;
  method: string;
  /** The path below /api/v1, as it came (still encoded). */
  path: string;
  params: Record<string, string>;
  query: URLSearchParams;
  body: Record<string, unknown>;
  /** Set for routes that need a login. */
  user: User;
}

export function sendJson(res: ServerResponse, status: number, payload: unknown): void {
  const text = JSON.stringify(payload);
  res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}

export function sendData(res: ServerResponse, data: unknown, status = 200): void {
  sendJson(res, status, { success: true, data: data ?? null });
}

export function sendError(res: ServerResponse, error: ServiceError): void {
  sendJson(res, error.status, { success: false, error: { code: error.code, message: error.message } });
}

const BODY_LIMIT = 1024 * 1024;

export async function readBody(req: IncomingMessage): Promise<Record<string, unknown>> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > BODY_LIMIT) fail(413, "INVALID_REQUEST_BODY", "request body is too large");
    chunks.push(chunk as Buffer);
  }
  const text = Buffer.concat(chunks).toString("utf8").trim();
  if (text === "") return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return fail(400, "INVALID_REQUEST_BODY", "invalid JSON body");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    return fail(400, "INVALID_REQUEST_BODY", "request body must be a JSON object");
  }
  return value as Record<string, unknown>;
}

// Field readers: each refuses a missing or mistyped field with the service's own words.

export function text(body: Record<string, unknown>, field: string, { max }: { max?: number } = {}): string {
  const value = body[field];
  if (typeof value !== "string" || value.trim() === "") {
    return fail(400, "INVALID_REQUEST_BODY", `${field} is required`);
  }
  if (max !== undefined && [...value.trim()].length > max) {
    return fail(400, "VALIDATION_ERROR", `${field} must be at most ${max} characters`);
  }
  return value.trim();
}

export function optionalText(body: Record<string, unknown>, field: string, { max }: { max?: number } = {}): string | undefined {
  const value = body[field];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== "string") return fail(400, "INVALID_REQUEST_BODY", `${field} must be text`);
  if (max !== undefined && [...value.trim()].length > max) {
    return fail(400, "VALIDATION_ERROR", `${field} must be at most ${max} characters`);
  }
  return value.trim();
}

export function oneOf<T extends string>(body: Record<string, unknown>, field: string, allowed: readonly T[]): T {
  const value = body[field];
  if (typeof value !== "string" || !(allowed as readonly string[]).includes(value)) {
    return fail(400, "INVALID_REQUEST_BODY", `${field} must be one of ${allowed.join(", ")}`);
  }
  return value as T;
}

export function queryText(query: URLSearchParams, name: string): string {
  const value = query.get(name);
  if (value === null || value.trim() === "") return fail(400, "INVALID_REQUEST", `${name} is required`);
  return value;
}

export function utf8Bytes(value: string): number {
  return Buffer.byteLength(value, "utf8");
}

export function isEmail(value: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(value);
}
