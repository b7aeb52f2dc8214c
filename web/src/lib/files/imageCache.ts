// Images the page shows again and again (app icons, image previews), fetched once and kept as
// object URLs while the page lives. The program's engine keeps next to nothing in its own cache,
// so without this every showing fetched the image again. The cache is bounded in entries and in
// bytes; the least recently shown image goes first, and its object URL is revoked.

import { useEffect, useState } from "react";

export interface ImageCacheOptions {
  maxEntries: number;
  maxBytes: number;
  createObjectURL?: (blob: Blob) => string;
  revokeObjectURL?: (url: string) => void;
}

interface Entry {
  url: string;
  bytes: number;
}

export class ImageCache {
  private readonly entries = new Map<string, Entry>();
  private readonly pending = new Map<string, Promise<string>>();
  private bytes = 0;
  private readonly create: (blob: Blob) => string;
  private readonly revoke: (url: string) => void;

  constructor(private readonly options: ImageCacheOptions) {
    this.create = options.createObjectURL ?? ((blob) => URL.createObjectURL(blob));
    this.revoke = options.revokeObjectURL ?? ((url) => URL.revokeObjectURL(url));
  }

  /** The object URL of a kept image, marked as shown just now; none when it is not kept. */
  peek(key: string): string | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry.url;
  }

  /**
   * The object URL of the image under `key`, loading it with `load` only when it is not kept
   * already; callers asking while it loads share the one load. A failed load is not kept, so
   * the next showing tries again.
   */
  get(key: string, load: () => Promise<Blob>): Promise<string> {
    const kept = this.peek(key);
    if (kept !== undefined) return Promise.resolve(kept);
    const loading = this.pending.get(key);
    if (loading) return loading;
    const started = Promise.resolve()
      .then(load)
      .then((blob) => this.keep(key, blob))
      .finally(() => this.pending.delete(key));
    this.pending.set(key, started);
    return started;
  }

  get size(): number {
    return this.entries.size;
  }

  /** Drops every kept image and revokes its URL. */
  clear(): void {
    for (const entry of this.entries.values()) this.revoke(entry.url);
    this.entries.clear();
    this.bytes = 0;
  }

  private keep(key: string, blob: Blob): string {
    const url = this.create(blob);
    this.entries.set(key, { url, bytes: blob.size });
    this.bytes += blob.size;
    // The newest image always stays, even when it alone is over the byte bound.
    for (const [oldKey, old] of this.entries) {
      if (this.entries.size <= 1) break;
      if (this.entries.size <= this.options.maxEntries && this.bytes <= this.options.maxBytes) break;
      this.entries.delete(oldKey);
      this.bytes -= old.bytes;
      this.revoke(old.url);
    }
    return url;
  }
}

/** The page's one cache of shown images. */
export const pageImages = new ImageCache({ maxEntries: 128, maxBytes: 48 * 1024 * 1024 });

const pageFetch: typeof fetch = (input, init) => fetch(input, init);

async function fetchImage(url: string, fetcher: typeof fetch): Promise<Blob> {
  const response = await fetcher(url);
  if (!response.ok) throw new Error(`image answered ${response.status}`);
  return response.blob();
}

/**
 * What an `<img>` for an image address should show: the kept copy's object URL; null while it
 * is being fetched; the address itself when the page cannot fetch it (as when its server does
 * not allow the page to read it), so the engine loads it as before.
 */
export function useCachedImage(url: string | null | undefined, cache: ImageCache = pageImages, fetcher: typeof fetch = pageFetch): string | null {
  const [shown, setShown] = useState<{ url: string; src: string } | null>(() => {
    const kept = url ? cache.peek(url) : undefined;
    return url && kept ? { url, src: kept } : null;
  });
  useEffect(() => {
    if (!url) return;
    let live = true;
    cache.get(url, () => fetchImage(url, fetcher)).then(
      (src) => live && setShown((was) => (was?.url === url && was.src === src ? was : { url, src })),
      () => live && setShown((was) => (was?.url === url && was.src === url ? was : { url, src: url })),
    );
    return () => {
      live = false;
    };
  }, [url, cache, fetcher]);
  return url && shown?.url === url ? shown.src : null;
}
