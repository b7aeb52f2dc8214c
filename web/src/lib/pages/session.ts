// One open page: loading, autosave 800 ms after the last edit, reloads when a newer version
// exists and nothing of the user's would be lost, "Keep mine", remote events, and leaving.
// Kept outside React so a save still in flight when the editor closes finishes its work: the
// newer text is sent once that save settles, and a failure is reported instead of lost.
import { errorCode } from "../api/errors";
import type { Page } from "../api/records";
import { failureSentence } from "../api/texts";
import { dueForReload, dueForSave, EMPTY_PAGE_DRAFT, pageDraftReducer, type PageDraft, type PageDraftAction, type SentText } from "./draft";

export interface PageSessionApi {
  get(pageId: string): Promise<Page>;
  update(pageId: string, body: { version: number; title: string; content: string }): Promise<Page>;
}

export interface PageEvent {
  page_id?: unknown;
  change?: unknown;
  page?: { version?: unknown } | null;
}

export interface PageSessionOptions {
  autosaveMs?: number;
  /**
   * Told when a save started by leaving, or still running when the editor closed, fails; the
   * session still holds the unsaved text, so the page can be opened again on it.
   */
  onLeaveFailed?: (text: string, session: PageSession) => void;
}

export const AUTOSAVE_MS = 800;
export const LEAVE_CONFLICT_TEXT = "This page changed somewhere else before your edit was saved.";

const failureText = failureSentence;

export class PageSession {
  state: PageDraft = EMPTY_PAGE_DRAFT;
  loading = true;
  loadError: unknown = null;
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private reloading = false;
  private left = false;
  private readonly autosaveMs: number;

  constructor(
    readonly pageId: string,
    private readonly api: PageSessionApi,
    private readonly options: PageSessionOptions = {},
  ) {
    this.autosaveMs = options.autosaveMs ?? AUTOSAVE_MS;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private dispatch(action: PageDraftAction): void {
    const next = pageDraftReducer(this.state, action);
    if (next === this.state) return;
    this.state = next;
    this.afterChange();
  }

  /** What a view shows; a new object whenever any part of it changes. */
  view: { draft: PageDraft; loading: boolean; loadError: unknown } = { draft: EMPTY_PAGE_DRAFT, loading: true, loadError: null };

  private changed(): void {
    this.view = { draft: this.state, loading: this.loading, loadError: this.loadError };
    for (const listener of this.listeners) listener();
  }

  /** Every change restarts the autosave timer and may start a reload. */
  private afterChange(): void {
    this.changed();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.left) return;
    // After a failed save the banner's "Try again" (or the next edit) saves; the timer does not
    // send the same refused text again and again.
    if (dueForSave(this.state) && this.state.error === null) this.timer = setTimeout(() => this.saveNow(), this.autosaveMs);
    if (dueForReload(this.state) && !this.reloading) void this.reload();
  }

  private loadRun: Promise<void> | null = null;

  /** Loads the page; a load already on its way is shared, so two answers never replace twice. */
  load(): Promise<void> {
    this.loadRun ??= this.loadOnce().finally(() => (this.loadRun = null));
    return this.loadRun;
  }

  private async loadOnce(): Promise<void> {
    this.loading = true;
    this.loadError = null;
    this.changed();
    try {
      const page = await this.api.get(this.pageId);
      this.loading = false;
      this.dispatch({ type: "replace", page });
    } catch (error) {
      this.loading = false;
      if (errorCode(error) === "PAGE_NOT_FOUND") this.dispatch({ type: "deleted" });
      else this.loadError = error;
      this.changed();
    }
  }

  /** A reload for a newer version; text typed while it loads is never wiped. */
  private async reload(): Promise<void> {
    this.reloading = true;
    let moved = false;
    try {
      const before = this.state.page?.version;
      const page = await this.api.get(this.pageId);
      this.dispatch({ type: "reloaded", page });
      moved = before === undefined || page.version > before;
    } catch (error) {
      if (errorCode(error) === "PAGE_NOT_FOUND") this.dispatch({ type: "deleted" });
    } finally {
      this.reloading = false;
    }
    // A still newer version was reported while this one loaded: fetch again, but only while
    // each answer moves on, so a service that lags behind its own events is not asked forever.
    if (moved && !this.left && dueForReload(this.state)) void this.reload();
  }

  /**
   * The editor (again) shows this session. A session that already holds a page (one kept after
   * a failed leave-time save) keeps its text and only looks for a newer version.
   */
  open(): void {
    this.left = false;
    if (this.state.page && !this.state.deleted) {
      if (!this.reloading) void this.reload();
      this.afterChange();
    } else void this.load();
  }

  /** Load latest: the user's unsaved text goes. */
  async reloadLatest(): Promise<void> {
    await this.load();
  }

  setTitle(title: string): void {
    this.dispatch({ type: "edit", title });
  }

  setContent(content: string): void {
    this.dispatch({ type: "edit", content });
  }

  saveNow(): void {
    if (dueForSave(this.state)) void this.save();
  }

  async keepMine(): Promise<void> {
    try {
      const newest = await this.api.get(this.pageId);
      await this.save(newest.version);
    } catch (error) {
      this.dispatch({ type: "failed", error: failureText(error) });
    }
  }

  private async save(version?: number): Promise<void> {
    const page = this.state.page;
    if (!page) return;
    const sent: SentText = { title: this.state.title, content: this.state.content };
    this.dispatch({ type: "saving" });
    try {
      const answer = await this.api.update(this.pageId, { version: version ?? page.version, ...sent });
      this.dispatch({ type: "saved", page: answer, sent });
      // Left while this save ran: the newer text still goes, once, now that it settled.
      if (this.left && dueForSave(this.state)) await this.save();
    } catch (error) {
      const code = errorCode(error);
      if (code === "PAGE_CONFLICT") this.dispatch({ type: "conflict" });
      else if (code === "PAGE_NOT_FOUND") this.dispatch({ type: "deleted" });
      else this.dispatch({ type: "failed", error: failureText(error) });
      if (this.left && code !== "PAGE_NOT_FOUND") {
        this.options.onLeaveFailed?.(code === "PAGE_CONFLICT" ? LEAVE_CONFLICT_TEXT : `Couldn't save: ${failureText(error)}`, this);
      }
    }
  }

  /** A page event of the hub; only this page's are applied. */
  remote(event: PageEvent): void {
    if (event.page_id !== this.pageId) return;
    if (event.change === "deleted") {
      this.dispatch({ type: "deleted" });
      return;
    }
    const version = event.page?.version;
    if (typeof version === "number") this.dispatch({ type: "remote", version });
  }

  /**
   * The editor closes: what is unsaved is sent now, or, when a save is on its way, right after
   * it settles. Timers and reloads stop.
   */
  leave(): void {
    if (this.left) return;
    if (dueForSave(this.state)) void this.save();
    this.left = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
