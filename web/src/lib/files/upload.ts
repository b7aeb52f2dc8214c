// Direct upload of a chat attachment: the service hands out an upload slot, the bytes go with
// one HTTP PUT straight to the address it named (with upload progress and cancellation), and
// the service is told that the transfer is complete.

import { ApiError, apiClient, errorMessage, validationText, type ApiGroups, type ChatFile } from "../api";

export type ChatFilesApi = Pick<ApiGroups["chatFilesApi"], "startUpload" | "complete">;

export type PutProgress = (loaded: number, total: number) => void;
export type Put = (
  url: string,
  headers: Record<string, string>,
  body: Blob | BufferSource | string,
  onProgress?: PutProgress,
  signal?: AbortSignal,
) => Promise<void>;

export interface UploadBody {
  name: string;
  mime: string;
  size: number;
  body: Blob | BufferSource | string;
}

/** The error of a transfer that was cancelled; the page shows nothing for it. */
export class UploadCancelled extends Error {
  override readonly name = "AbortError";
  constructor() {
    super("Upload cancelled");
  }
}

export async function uploadChatFile(
  filesApi: ChatFilesApi,
  put: Put,
  agentId: string,
  file: UploadBody,
  onProgress?: (fraction: number) => void,
  signal?: AbortSignal,
): Promise<ChatFile> {
  const slot = await filesApi.startUpload({ agent_id: agentId, name: file.name, mime: file.mime, size: file.size });
  onProgress?.(0);
  await put(
    slot.upload_url,
    slot.headers ?? {},
    file.body,
    (loaded, total) => onProgress?.(total === 0 ? 0 : Math.min(loaded / total, 1)),
    signal,
  );
  const stored = await filesApi.complete(slot.file.id);
  onProgress?.(1);
  return { id: stored.id, name: stored.name, mime: stored.mime, size: stored.size };
}

/** The part of XMLHttpRequest that a PUT needs; tests hand in a fake. */
export interface PutRequest {
  open(method: string, url: string): void;
  setRequestHeader(name: string, value: string): void;
  send(body: Blob | BufferSource | string): void;
  abort(): void;
  readonly status: number;
  upload?: { addEventListener(type: "progress", listener: (event: ProgressEvent) => void): void } | null;
  addEventListener(type: "load" | "error" | "abort", listener: () => void): void;
}

export function createPutUploader(makeRequest: () => PutRequest = () => new XMLHttpRequest()): Put {
  return (url, headers, body, onProgress, signal) =>
    new Promise<void>((resolve, reject) => {
      if (signal?.aborted) {
        reject(new UploadCancelled());
        return;
      }
      const request = makeRequest();
      request.open("PUT", url);
      for (const [name, value] of Object.entries(headers)) request.setRequestHeader(name, value);
      if (onProgress && request.upload) {
        request.upload.addEventListener("progress", (event) => onProgress(event.loaded, event.total));
      }
      const stopListening = () => signal?.removeEventListener("abort", onAbort);
      const onAbort = () => request.abort();
      request.addEventListener("load", () => {
        stopListening();
        if (request.status >= 200 && request.status < 300) resolve();
        else reject(new Error(`Upload failed (${request.status})`));
      });
      request.addEventListener("error", () => {
        stopListening();
        reject(new Error("Upload failed: check your connection"));
      });
      request.addEventListener("abort", () => {
        stopListening();
        reject(new UploadCancelled());
      });
      signal?.addEventListener("abort", onAbort, { once: true });
      request.send(body);
    });
}

export function uploadErrorText(error: unknown): string {
  if (error instanceof ApiError) {
    const own = error.code.startsWith("FILE") || error.code === "TOO_MANY_FILES" || error.code === "FORBIDDEN";
    if (own && error.message.trim() !== "") return validationText(error.message);
    return errorMessage(error);
  }
  if ((error as { name?: unknown } | null)?.name === "AbortError") return "Cancelled.";
  if (error instanceof Error && error.message !== "") return error.message;
  return errorMessage(error);
}

let sharedPut: Put | null = null;

/** The chat's upload: the browser file itself is the body, its type the MIME type. */
export function uploadAttachment(
  agentId: string,
  file: File,
  onProgress?: (fraction: number) => void,
  signal?: AbortSignal,
): Promise<ChatFile> {
  sharedPut ??= createPutUploader();
  return uploadChatFile(
    apiClient().chatFilesApi,
    sharedPut,
    agentId,
    { name: file.name, mime: file.type, size: file.size, body: file },
    onProgress,
    signal,
  );
}
