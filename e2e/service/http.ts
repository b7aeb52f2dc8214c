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

/** The most of an unread body that is read and dropped before a refusal is sent. */
const DRAIN_LIMIT = 64 * 1024 * 1024;

/**
 * Reads what is left of a request's body and drops it, so an answer sent before the body was
 * read (a refused login) reaches a client that is still sending, instead of a reset connection.
 */
export function drainBody(req: IncomingMessage): Promise<void> {
  if (req.complete || req.readableEnded) return Promise.resolve();
  return new Promise((done) => {
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > DRAIN_LIMIT) req.socket.destroy();
    });
    req.on("end", done);
    req.on("close", done);
    req.on("error", () => done());
    req.resume();
  });
}

export function sendError(res: ServerResponse, error: ServiceError): void {
  sendJson(res, error.status, { success: false, error: { code: error.code, message: error.message } });
}

export const BODY_LIMIT = 1024 * 1024;

const tooLarge = () => new ServiceError(413, "INVALID_REQUEST_BODY", "request body is too large");

/**
 * Reads a JSON object body of at most BODY_LIMIT bytes. A larger body is refused with the error
 * envelope once all of it has come (the excess is dropped as it arrives): answering earlier, or
 * resetting the connection, reads to a client as a network failure.
 */
export async function readBody(req: IncomingMessage): Promise<Record<string, unknown>> {
  const chunks: Buffer[] = [];
  const over = await new Promise<boolean>((done, failed) => {
    let size = 0;
    let over = false;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > BODY_LIMIT) over = true;
      if (!over) chunks.push(chunk);
      else chunks.length = 0;
    });
    req.on("end", () => done(over));
    req.on("error", failed);
  });
  if (over) throw tooLarge();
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

export function optionalBool(body: Record<string, unknown>, field: string): boolean | undefined {
  const value = body[field];
  if (value === undefined) return undefined;
  if (typeof value !== "boolean") return fail(400, "INVALID_REQUEST_BODY", `${field} must be true or false`);
  return value;
}

/** A whole number in [min, max]; a number outside the range is a validation error. */
export function integer(value: unknown, field: string, min: number, max: number): number {
  if (typeof value !== "number" || !Number.isInteger(value)) return fail(400, "INVALID_REQUEST_BODY", `${field} must be a whole number`);
  if (value < min || value > max) return fail(400, "VALIDATION_ERROR", `${field} must be between ${min} and ${max}`);
  return value;
}

/** A list of distinct ids (texts); absent gives the fallback when one is given. */
export function idList(body: Record<string, unknown>, field: string, fallback?: string[]): string[] {
  const value = body[field];
  if (value === undefined && fallback) return fallback;
  if (!Array.isArray(value) || value.some((id) => typeof id !== "string" || id === "")) {
    return fail(400, "INVALID_REQUEST_BODY", `${field} must be a list of ids`);
  }
  return [...new Set(value as string[])];
}
