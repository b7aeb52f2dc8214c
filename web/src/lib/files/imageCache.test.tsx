import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ImageCache, useCachedImage } from "./imageCache.js";
import { loadPreview, type PreviewDeps } from "./preview.js";

/** A cache whose object URLs are numbered, with a record of the ones revoked. */
function cache(maxEntries = 3, maxBytes = 1_000) {
  let made = 0;
  const revoked: string[] = [];
  const images = new ImageCache({ maxEntries, maxBytes, createObjectURL: () => `blob:${++made}`, revokeObjectURL: (url) => revoked.push(url) });
  return { images, revoked };
}
const blob = (bytes: number) => new Blob([new Uint8Array(bytes)], { type: "image/png" });

describe("the image cache", () => {
  it("loads an image once however often it is asked for, at once or later", async () => {
    const { images } = cache();
    const load = vi.fn(async () => blob(10));
    const [first, second] = await Promise.all([images.get("a", load), images.get("a", load)]);
    const third = await images.get("a", load);
    expect(load).toHaveBeenCalledOnce();
    expect(new Set([first, second, third])).toEqual(new Set(["blob:1"]));
  });

  it("forgets a failed load, so the next showing loads it again", async () => {
    const { images } = cache();
    const load = vi.fn().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(blob(10));
    await expect(images.get("a", load)).rejects.toThrow("offline");
    expect(await images.get("a", load)).toBe("blob:1");
    expect(load).toHaveBeenCalledTimes(2);
  });

  it.each<[string, number, number, number[], string[], string[]]>([
    // label, max entries, max bytes, sizes of a, b, c, d in turn (a is shown again before d), kept, revoked
    ["beyond its count, the least recently shown goes", 3, 1_000, [10, 10, 10, 10], ["a", "c", "d"], ["blob:2"]],
    ["beyond its bytes, the oldest go until it fits", 10, 100, [40, 40, 40, 40], ["a", "d"], ["blob:1", "blob:2", "blob:3"]],
    ["an image alone over the bytes stays, the others go", 10, 100, [10, 10, 10, 500], ["d"], ["blob:2", "blob:3", "blob:1"]],
  ])("%s, and its object URL is revoked", async (_label, maxEntries, maxBytes, sizes, kept, revoked) => {
    const c = cache(maxEntries, maxBytes);
    const [a, b, cc, d] = sizes;
    await c.images.get("a", async () => blob(a!));
    await c.images.get("b", async () => blob(b!));
    await c.images.get("c", async () => blob(cc!));
    await c.images.get("a", async () => blob(a!));
    await c.images.get("d", async () => blob(d!));
    expect(["a", "b", "c", "d"].filter((key) => c.images.peek(key) !== undefined)).toEqual(kept);
    expect(c.revoked).toEqual(revoked);
  });

  it("shows an image address through one fetch however often it is drawn, and the address itself when it cannot fetch it", async () => {
    const { images } = cache();
    const fetcher = vi.fn(async (url: string | URL | Request) =>
      String(url).includes("private") ? Promise.reject(new TypeError("not allowed")) : new Response(new Uint8Array(10)),
    ) as unknown as typeof fetch;
    function Icon({ url }: { url: string }) {
      const src = useCachedImage(url, images, fetcher);
      return src ? <img alt={url} src={src} /> : <span>loading {url}</span>;
    }
    const view = render(<Icon url="https://icons.test/a.png" />);
    expect(await screen.findByRole("img")).toHaveProperty("src", "blob:1");
    for (let shown = 0; shown < 4; shown++) {
      view.unmount();
      view.unmount = render(<Icon url="https://icons.test/a.png" />).unmount;
      // Drawn from the kept copy at once, with no loading state between.
      expect(screen.getByRole("img")).toHaveProperty("src", "blob:1");
    }
    view.unmount();
    render(<Icon url="https://icons.test/private.png" />);
    expect(await screen.findByRole("img")).toHaveProperty("src", "https://icons.test/private.png");
    await act(async () => {});
    expect(fetcher).toHaveBeenCalledTimes(2);
  });
});

describe("image previews", () => {
  it("fetch an image once, asking for its link once, however often it is opened", async () => {
    const { images } = cache();
    const link = vi.fn(async (id: string) => ({ url: `https://files.test/${id}?inline` }));
    const fetcher = vi.fn(async () => new Response(new Uint8Array(10)));
    const deps: PreviewDeps = { link, fetch: fetcher as unknown as typeof fetch, images };
    const file = { id: "f1", name: "cat.png", mime: "image/png", size: 10 };
    for (let opened = 0; opened < 5; opened++) {
      expect(await loadPreview(file, new AbortController().signal, deps)).toEqual({ kind: "image", url: "blob:1" });
    }
    expect(link).toHaveBeenCalledOnce();
    expect(fetcher).toHaveBeenCalledOnce();
  });
});
