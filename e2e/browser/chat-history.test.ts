// A long history in real Chromium: the chat draws its newest page, adds older pages as the user
// scrolls up and keeps what they read in place, with scroll anchoring switched off as in engines
// that have none. Rows screens away are drawn empty at their exact heights, and drawn again as
// they come near.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { openCrewChat } from "../lib/chat-page.ts";
import { framesDrawn } from "../lib/facts.ts";
import type { RunningService } from "../service/main.ts";

const COUNT = 500;

describe("a long chat history", () => {
  let browser: Browser;
  let service: RunningService;
  let page: Page;

  before(async () => {
    ({ service, browser, page } = await openCrewChat());
    const api = async <T>(path: string, init: RequestInit = {}, token?: string): Promise<T> => {
      const headers: Record<string, string> = { "content-type": "application/json" };
      if (token) headers.authorization = `Bearer ${token}`;
      const res = await fetch(`${service.url}${path}`, { ...init, headers });
      return ((await res.json()) as { data: T }).data;
    };
    const login = await api<{ access_token: string }>("/api/v1/auth/login", { method: "POST", body: JSON.stringify({ email: "demo@vesko.test", password: "vesko-demo-2026" }) });
    const [workspace] = await api<{ id: string }[]>("/api/v1/organizations", {}, login.access_token);
    const [bot] = await api<{ id: string }[]>(`/api/v1/agents?org_id=${workspace!.id}`, {}, login.access_token);
    // Messages of different lengths, so that no two neighbouring rows are alike in height.
    const messages = Array.from({ length: COUNT }, (_, i) => ({
      id: `long-${i}`,
      sender_type: i % 2 === 0 ? "USER" : "ASSISTANT",
      content: `Message ${i}: ${"words of an earlier reply ".repeat(1 + ((i * 7) % 23))}`,
      created_at: new Date(Date.now() - (COUNT - i) * 600_000).toISOString(),
    }));
    await api("/__test/chat/push", { method: "POST", body: JSON.stringify({ frame: { type: "session", agent_id: bot!.id, messages } }) });
    await page.getByTestId("chat-scroll").getByText(`Message ${COUNT - 1}:`).waitFor();
    await page.getByTestId("chat-scroll").evaluate((area) => (area.style.overflowAnchor = "none"));
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  /**
   * The first row in view, its place on the screen, and how the rows stand against the view,
   * after scrolling by `by` px: both in one task of the page, so no scroll event comes between.
   */
  const look = (by = 0) =>
    page.getByTestId("chat-scroll").evaluate((area, by) => {
      area.scrollBy(0, by);
      const view = area.getBoundingClientRect();
      const rows = Array.from(area.querySelectorAll<HTMLElement>("[data-row-key]"));
      const inView = rows.filter((row) => {
        const box = row.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      });
      const first = inView[0]!;
      // Every row's height, and whether it was drawn empty.
      const heights = rows.map((row) => [row.dataset.rowKey!, row.getBoundingClientRect().height, row.hasAttribute("data-distant")] as const);
      return {
        id: first.dataset.rowKey!,
        heights,
        top: first.getBoundingClientRect().top,
        rows: rows.length,
        height: area.scrollHeight,
        scrollTop: area.scrollTop,
        distant: rows.filter((row) => row.hasAttribute("data-distant")).length,
        distantInView: inView.filter((row) => row.hasAttribute("data-distant")).length,
      };
    }, by);

  it("keeps the message in view where it was while older pages are drawn above it", async () => {
    let before = await look();
    for (let pages = 0; before.rows < COUNT; pages++) {
      assert.ok(pages < 10, "the first message never came");
      // Up near the top of what is drawn: the next page is drawn above.
      const near = await look(100 - before.scrollTop);
      await page.waitForFunction((rows) => document.querySelectorAll("[data-row-key]").length > rows, near.rows);
      await framesDrawn(page, 3);
      const after = await look();
      assert.equal(after.id, near.id, "the same message stays first in view");
      assert.ok(Math.abs(after.top - near.top) < 1, `message ${near.id} moved from ${near.top} to ${after.top}`);
      assert.equal(after.distantInView, 0, "every row in view is drawn");
      before = after;
    }
    assert.equal(before.rows, COUNT);
    assert.ok(before.distant > 0, "the rows screens away are drawn empty");
  });

  it("draws empty rows again as they come near, at the heights they had", async () => {
    // Every row's height drawn and drawn empty, as the view passes over the whole list.
    const drawn = new Map<string, number>();
    const empty = new Map<string, number>();
    const note = (seen: Awaited<ReturnType<typeof look>>) => {
      for (const [key, height, distant] of seen.heights) (distant ? empty : drawn).set(key, height);
    };
    // Down in steps, as a reader does, to the end, then back up to the start in one go.
    let now = await look();
    for (let steps = 0; steps < 100 && now.scrollTop + 800 < now.height; steps++) {
      const before = await look(1_500);
      await framesDrawn(page, 3);
      now = await look();
      note(now);
      assert.equal(now.distantInView, 0, "every row in view is drawn");
      assert.equal(now.height, before.height, "drawing rows again changes no height");
      assert.deepEqual([now.id, now.top], [before.id, before.top], "the view stays where it was scrolled to");
    }
    const before = await look(-now.scrollTop);
    await framesDrawn(page, 3);
    now = await look();
    note(now);
    assert.deepEqual([now.id, now.top, now.distantInView], [before.id, before.top, 0]);
    const compared = [...empty.keys()].filter((key) => drawn.has(key));
    assert.ok(compared.length > COUNT / 2, `${compared.length} rows seen both ways`);
    for (const key of compared) assert.ok(Math.abs(empty.get(key)! - drawn.get(key)!) < 0.01, `${key}: ${drawn.get(key)} px drawn, ${empty.get(key)} px empty`);
  });

  it("jumps from the first message to the latest, drawn, at the bottom", async () => {
    await page.getByRole("button", { name: "Jump to the latest message" }).click();
    const area = page.getByTestId("chat-scroll");
    await area.getByText(`Message ${COUNT - 1}:`).waitFor();
    await page.waitForFunction(() => {
      const el = document.querySelector('[data-testid="chat-scroll"]')!;
      return el.scrollHeight - el.scrollTop - el.clientHeight < 2;
    });
    assert.equal((await look()).distantInView, 0);
  });
});
