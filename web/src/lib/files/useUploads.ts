// The attachments being uploaded for one bot's composer: each file is checked, uploaded with its
// own abort signal and progress, and ends ready or failed with a sentence. Changing the bot or
// leaving the screen drops the list and cancels every upload still running.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ChatFile } from "../api";
import { checkAttachment, type FileDescription } from "./kinds.js";
import { uploadAttachment, uploadErrorText } from "./upload.js";

export type UploadStatus = "uploading" | "ready" | "failed";

export interface UploadItem extends FileDescription {
  key: string;
  progress: number;
  status: UploadStatus;
  error?: string;
  file?: ChatFile;
}

export type UploadFunction<F> = (
  botKey: string,
  file: F,
  onProgress: (fraction: number) => void,
  signal: AbortSignal,
) => Promise<ChatFile>;

export interface Uploads<F> {
  items: UploadItem[];
  add(files: readonly F[]): void;
  remove(itemKey: string): void;
  clear(): void;
  ready: ChatFile[];
  busy: boolean;
}

let counter = 0;
const NONE: UploadItem[] = [];

export function useUploads<F>(
  botKey: string | null | undefined,
  upload: UploadFunction<F>,
  describe: (file: F) => FileDescription,
): Uploads<F> {
  const bot = botKey ?? null;
  // The list belongs to one bot; a list kept for another bot is never shown.
  const [state, setState] = useState<{ bot: string | null; items: UploadItem[] }>({ bot, items: NONE });
  const live = useRef(state);
  const controllers = useRef(new Map<string, AbortController>());

  const commit = useCallback((owner: string | null, items: UploadItem[]) => {
    live.current = { bot: owner, items };
    setState(live.current);
  }, []);

  const patch = useCallback(
    (owner: string, key: string, change: Partial<UploadItem>) => {
      if (live.current.bot !== owner || !live.current.items.some((item) => item.key === key)) return;
      commit(owner, live.current.items.map((item) => (item.key === key ? { ...item, ...change } : item)));
    },
    [commit],
  );

  useEffect(() => {
    const running = controllers.current;
    return () => {
      for (const controller of running.values()) controller.abort();
      running.clear();
    };
  }, [bot]);

  const add = useCallback(
    (files: readonly F[]) => {
      if (!bot) return;
      const current = live.current.bot === bot ? live.current.items : NONE;
      let counted = current.filter((item) => item.status !== "failed").length;
      const added: UploadItem[] = [];
      const starts: { key: string; file: F }[] = [];
      for (const file of files) {
        const description = describe(file);
        const key = `upload-${++counter}`;
        const refusal = checkAttachment(description, counted);
        if (refusal !== null) {
          added.push({ ...description, key, progress: 0, status: "failed", error: refusal });
          continue;
        }
        counted++;
        added.push({ ...description, key, progress: 0, status: "uploading" });
        starts.push({ key, file });
      }
      commit(bot, [...current, ...added]);
      for (const { key, file } of starts) {
        const controller = new AbortController();
        controllers.current.set(key, controller);
        upload(bot, file, (progress) => patch(bot, key, { progress }), controller.signal).then(
          (stored) => {
            controllers.current.delete(key);
            patch(bot, key, { status: "ready", progress: 1, file: stored });
          },
          (error: unknown) => {
            controllers.current.delete(key);
            if (controller.signal.aborted || (error as { name?: unknown } | null)?.name === "AbortError") return;
            patch(bot, key, { status: "failed", error: uploadErrorText(error) });
          },
        );
      }
    },
    [bot, commit, describe, patch, upload],
  );

  const remove = useCallback(
    (itemKey: string) => {
      controllers.current.get(itemKey)?.abort();
      controllers.current.delete(itemKey);
      if (live.current.bot !== bot) return;
      commit(bot, live.current.items.filter((item) => item.key !== itemKey));
    },
    [bot, commit],
  );

  const clear = useCallback(() => {
    for (const controller of controllers.current.values()) controller.abort();
    controllers.current.clear();
    commit(bot, NONE);
  }, [bot, commit]);

  const items = state.bot === bot ? state.items : NONE;
  return useMemo(
    () => ({
      items,
      add,
      remove,
      clear,
      ready: items.flatMap((item) => (item.status === "ready" && item.file ? [item.file] : [])),
      busy: items.some((item) => item.status === "uploading"),
    }),
    [items, add, remove, clear],
  );
}

const describeBrowserFile = (file: File): FileDescription => ({ name: file.name, size: file.size, mime: file.type });

export function useChatUploads(
  agentId: string | null | undefined,
  upload: UploadFunction<File> = uploadAttachment,
): Uploads<File> {
  return useUploads(agentId, upload, describeBrowserFile);
}
