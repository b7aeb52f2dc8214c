import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ApiError, type ChatFile } from "../api";
import {
  createPutUploader,
  UploadCancelled,
  uploadChatFile,
  uploadErrorText,
  type ChatFilesApi,
  type Put,
  type PutRequest,
} from "./upload.js";
import { useChatUploads, useUploads, type UploadFunction } from "./useUploads.js";

/** A request object that records what was done to it and is finished by the test. */
class FakeRequest implements PutRequest {
  status = 0;
  opened: [string, string] | null = null;
  headers: Record<string, string> = {};
  sent: unknown = undefined;
  aborted = false;
  private listeners = new Map<string, (() => void)[]>();
  private progress: ((event: ProgressEvent) => void)[] = [];
  upload = { addEventListener: (_type: "progress", listener: (event: ProgressEvent) => void) => void this.progress.push(listener) };
  open(method: string, url: string) {
    this.opened = [method, url];
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.sent = body;
  }
  abort() {
    this.aborted = true;
    this.fire("abort");
  }
  addEventListener(type: string, listener: () => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  fire(type: string) {
    for (const listener of this.listeners.get(type) ?? []) listener();
  }
  report(loaded: number, total: number) {
    for (const listener of this.progress) listener({ loaded, total } as ProgressEvent);
  }
  finish(status: number) {
    this.status = status;
    this.fire("load");
  }
}

function fakeTransport() {
  const requests: FakeRequest[] = [];
  const put = createPutUploader(() => {
    const request = new FakeRequest();
    requests.push(request);
    return request;
  });
  return { requests, put };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("createPutUploader", () => {
  it("PUTs the body with every handed-out header and reports progress", async () => {
    const { requests, put } = fakeTransport();
    const progress: [number, number][] = [];
    const done = put("https://store.test/u/1", { "Content-Type": "text/plain", "x-sig": "abc" }, "hello", (l, t) => progress.push([l, t]));
    const request = requests[0]!;
    expect(request.opened).toEqual(["PUT", "https://store.test/u/1"]);
    expect(request.headers).toEqual({ "Content-Type": "text/plain", "x-sig": "abc" });
    expect(request.sent).toBe("hello");
    request.report(2, 5);
    request.finish(204);
    await expect(done).resolves.toBeUndefined();
    expect(progress).toEqual([[2, 5]]);
  });

  it.each<[string, (r: FakeRequest) => void, string]>([
    ["a refused PUT", (r) => r.finish(403), "Upload failed (403)"],
    ["a network failure", (r) => r.fire("error"), "Upload failed: check your connection"],
    ["an abort", (r) => r.abort(), "Upload cancelled"],
  ])("rejects %s", async (_label, end, message) => {
    const { requests, put } = fakeTransport();
    const done = put("u", {}, "x");
    end(requests[0]!);
    await expect(done).rejects.toThrow(message);
  });

  it("sends nothing when the signal is already aborted, and aborts the request on the signal", async () => {
    const { requests, put } = fakeTransport();
    const early = new AbortController();
    early.abort();
    await expect(put("u", {}, "x", undefined, early.signal)).rejects.toBeInstanceOf(UploadCancelled);
    expect(requests).toHaveLength(0);

    const later = new AbortController();
    const done = put("u", {}, "x", undefined, later.signal);
    later.abort();
    const error = await done.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(UploadCancelled);
    expect((error as Error).name).toBe("AbortError");
    expect(requests[0]!.aborted).toBe(true);
  });
});

function fakeFilesApi(overrides: Partial<ChatFilesApi> = {}) {
  const calls: unknown[] = [];
  const api: ChatFilesApi = {
    startUpload: vi.fn(async (body) => {
      calls.push(["start", body]);
      return { upload_url: "https://store.test/put/f1", headers: { "Content-Type": body.mime }, file: { id: "f1" } };
    }),
    complete: vi.fn(async (id: string) => {
      calls.push(["complete", id]);
      return { id, name: "a.txt", mime: "text/plain", size: 5, agent_id: "b1", created_at: "x" } as ChatFile;
    }),
    ...overrides,
  };
  return { api, calls };
}

describe("uploadChatFile", () => {
  const file = { name: "a.txt", mime: "text/plain", size: 5, body: "hello" };

  it("starts, PUTs with progress, completes, and keeps only the four fields", async () => {
    const { api, calls } = fakeFilesApi();
    const { requests, put } = fakeTransport();
    const progress: number[] = [];
    const done = uploadChatFile(api, put, "b1", file, (p) => progress.push(p));
    await settle();
    expect(calls).toEqual([["start", { agent_id: "b1", name: "a.txt", mime: "text/plain", size: 5 }]]);
    expect(requests[0]!.opened).toEqual(["PUT", "https://store.test/put/f1"]);
    requests[0]!.report(4, 2);
    requests[0]!.report(1, 0);
    requests[0]!.finish(200);
    expect(await done).toEqual({ id: "f1", name: "a.txt", mime: "text/plain", size: 5 });
    expect(calls[1]).toEqual(["complete", "f1"]);
    expect(progress).toEqual([0, 1, 0, 1]);
  });

  it("fails the whole call with the error of the step that failed, and never completes after a failed PUT", async () => {
    const refused = new ApiError("FILE_TOO_LARGE", "file too large", 413);
    const { api } = fakeFilesApi({ startUpload: vi.fn(async () => Promise.reject(refused)) });
    await expect(uploadChatFile(api, fakeTransport().put, "b1", file)).rejects.toBe(refused);

    const second = fakeFilesApi();
    const failing: Put = async () => Promise.reject(new Error("Upload failed (500)"));
    await expect(uploadChatFile(second.api, failing, "b1", file)).rejects.toThrow("Upload failed (500)");
    expect(second.api.complete).not.toHaveBeenCalled();
  });
});

describe("uploadErrorText", () => {
  it.each<[string, unknown, string]>([
    ["a file error in lower case", new ApiError("FILE_TOO_LARGE", "  file is too large ", 413), "File is too large."],
    ["a file error with its own punctuation", new ApiError("FILE_TYPE", "Not allowed!", 400), "Not allowed!"],
    ["too many files", new ApiError("TOO_MANY_FILES", "ten at most", 400), "Ten at most."],
    ["a refusal", new ApiError("FORBIDDEN", "not your bot", 403), "Not your bot."],
    ["a file error without a message", new ApiError("FILE_TOO_LARGE", "", 413), "Something went wrong on our side. Try again in a moment."],
    ["an unreachable service", ApiError.network(), "Can't reach Vesko. Check your connection and try again."],
    ["a cancelled upload", new UploadCancelled(), "Cancelled."],
    ["a failed PUT", new Error("Upload failed (403)"), "Upload failed (403)"],
    ["something else", "boom", "Something went wrong on our side. Try again in a moment."],
  ])("%s", (_label, error, text) => expect(uploadErrorText(error)).toBe(text));
});

/** An upload function whose every call the test finishes by hand. */
function manualUploads() {
  const calls: { bot: string; name: string; progress: (p: number) => void; signal: AbortSignal; resolve: (f: ChatFile) => void; reject: (e: unknown) => void }[] = [];
  const upload: UploadFunction<File> = (bot, file, progress, signal) =>
    new Promise<ChatFile>((resolve, reject) => {
      calls.push({ bot, name: file.name, progress, signal, resolve, reject });
      signal.addEventListener("abort", () => reject(new UploadCancelled()));
    });
  return { calls, upload };
}

const browserFile = (name: string, size = 5, type = "text/plain") => {
  const file = new File(["x"], name, { type });
  Object.defineProperty(file, "size", { value: size });
  return file;
};
const stored = (id: string, name: string): ChatFile => ({ id, name, mime: "text/plain", size: 5 }) as ChatFile;

describe("useChatUploads", () => {
  it("uploads accepted files with progress, refuses the rest with their sentences, and lists the ready ones", async () => {
    const { calls, upload } = manualUploads();
    const { result } = renderHook(() => useChatUploads("b1", upload));
    act(() => result.current.add([browserFile("a.txt"), browserFile("empty.txt", 0), browserFile("b.png", 5, "image/png")]));
    expect(result.current.items.map((i) => [i.name, i.status, i.error])).toEqual([
      ["a.txt", "uploading", undefined],
      ["empty.txt", "failed", "empty.txt is empty."],
      ["b.png", "uploading", undefined],
    ]);
    expect(result.current.items[2]!.mime).toBe("image/png");
    expect(result.current.items[0]!.key).toMatch(/^upload-\d+$/);
    expect(result.current.busy).toBe(true);
    act(() => calls[0]!.progress(0.5));
    expect(result.current.items[0]!.progress).toBe(0.5);
    await act(async () => calls[0]!.resolve(stored("f1", "a.txt")));
    await act(async () => calls[1]!.reject(new ApiError("FILE_TOO_LARGE", "too big", 413)));
    expect(result.current.items.map((i) => [i.status, i.progress, i.error])).toEqual([
      ["ready", 1, undefined],
      ["failed", 0, "empty.txt is empty."],
      ["failed", 0, "Too big."],
    ]);
    expect(result.current.ready).toEqual([stored("f1", "a.txt")]);
    expect(result.current.busy).toBe(false);
  });

  it("uploads ten of eleven files and refuses the eleventh; failed files do not count", () => {
    const { calls, upload } = manualUploads();
    const { result } = renderHook(() => useChatUploads("b1", upload));
    act(() => result.current.add([browserFile("empty", 0)]));
    act(() => result.current.add(Array.from({ length: 11 }, (_, i) => browserFile(`f${i}.txt`))));
    expect(calls).toHaveLength(10);
    expect(result.current.items.at(-1)).toMatchObject({ name: "f10.txt", status: "failed", error: "A message can carry up to 10 files." });
    act(() => result.current.add([browserFile("more.txt")]));
    expect(result.current.items.at(-1)!.error).toBe("A message can carry up to 10 files.");
  });

  it("cancels an upload on remove without showing an error for it", async () => {
    const { calls, upload } = manualUploads();
    const { result } = renderHook(() => useChatUploads("b1", upload));
    act(() => result.current.add([browserFile("a.txt"), browserFile("b.txt")]));
    const key = result.current.items[0]!.key;
    await act(async () => result.current.remove(key));
    expect(calls[0]!.signal.aborted).toBe(true);
    expect(result.current.items.map((i) => i.name)).toEqual(["b.txt"]);
    act(() => result.current.clear());
    expect(result.current.items).toEqual([]);
    expect(calls[1]!.signal.aborted).toBe(true);
  });

  it("empties the list and aborts every upload when the bot changes or the screen goes", async () => {
    const { calls, upload } = manualUploads();
    const { result, rerender, unmount } = renderHook(({ bot }) => useChatUploads(bot, upload), { initialProps: { bot: "b1" as string | null } });
    act(() => result.current.add([browserFile("a.txt")]));
    rerender({ bot: "b2" });
    expect(result.current.items).toEqual([]);
    expect(calls[0]!.signal.aborted).toBe(true);
    await act(async () => calls[0]!.resolve(stored("late", "a.txt")));
    expect(result.current.items).toEqual([]);
    act(() => result.current.add([browserFile("c.txt")]));
    expect(calls[1]!.bot).toBe("b2");
    unmount();
    expect(calls[1]!.signal.aborted).toBe(true);

  });

  it("does nothing without a bot", () => {
    const { calls, upload } = manualUploads();
    const { result } = renderHook(() => useUploads<File>(null, upload, (f) => ({ name: f.name, size: f.size, mime: f.type })));
    act(() => result.current.add([browserFile("a.txt")]));
    expect(result.current.items).toEqual([]);
    expect(calls).toHaveLength(0);
  });
});
