import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { NotificationSettingKey } from "../../lib/api/records.js";
import { formatShortDate } from "../../lib/format/dates.js";
import { UI_SOUNDS_EVENT, UI_SOUNDS_KEY } from "../../lib/sounds/uiSounds.js";
import { fakeServicePerTest, Refusal } from "../apps/testing.js";
import {
  activityLabel,
  initialNotifications,
  notificationMap,
  notificationRefused,
  notificationSaved,
  shownNotifications,
  toggleNotification,
  type NotificationMap,
  type NotificationState,
} from "./PreferencesLogic.js";
import { NotificationsTab, SoundsToggle } from "./PreferencesTabs.js";

configure({ asyncUtilTimeout: 3000 });

const serve = fakeServicePerTest();
afterEach(() => localStorage.clear());

describe("activityLabel", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const ago = (minutes: number, seconds = 0) => now - minutes * 60_000 - seconds * 1000;
  it.each([
    ["just now", ago(0), "Active now"],
    ["4 minutes 59 seconds", ago(4, 59), "Active now"],
    ["5 minutes", ago(5), "5 minutes ago"],
    ["59 minutes 59 seconds", ago(59, 59), "59 minutes ago"],
    ["60 minutes", ago(60), "1 hour ago"],
    ["119 minutes", ago(119), "1 hour ago"],
    ["120 minutes", ago(120), "2 hours ago"],
    ["1,439 minutes", ago(1439), "23 hours ago"],
    ["1,440 minutes", ago(1440), formatShortDate(ago(1440))],
    ["1,560 minutes", ago(1560), formatShortDate(ago(1560))],
    ["in the future", now + 600_000, "Active now"],
  ])("%s", (_name, time, label) => {
    expect(activityLabel(time, now, formatShortDate)).toBe(label);
  });
});

const ALL_ON: NotificationMap = notificationMap({});

describe("notification switches", () => {
  it("a key missing from the stored settings counts as on", () => {
    expect(notificationMap({ approvals: false })).toEqual({ ...ALL_ON, approvals: false });
  });

  type Step =
    | ["toggle", NotificationSettingKey, boolean]
    | ["saved", number]
    | ["refused", number];
  // Each row: two quick changes, then their answers in some order; what shows at the end.
  it.each<[string, Step[], Partial<NotificationMap>]>([
    ["the second of two is refused: only it goes back", [["toggle", "approvals", false], ["toggle", "daily", false], ["saved", 1], ["refused", 2]], { approvals: false, daily: true }],
    ["the first of two is refused, the second (carrying both) is taken", [["toggle", "approvals", false], ["toggle", "daily", false], ["refused", 1], ["saved", 2]], { approvals: false, daily: false }],
    ["both refused: both go back", [["toggle", "approvals", false], ["toggle", "daily", false], ["refused", 2], ["refused", 1]], { approvals: true, daily: true }],
    ["answers out of order: the older answer does not replace the newer", [["toggle", "approvals", false], ["toggle", "daily", false], ["saved", 2], ["saved", 1]], { approvals: false, daily: false }],
    ["one switch twice, the first refused late: the later change stays", [["toggle", "weekly", false], ["toggle", "weekly", true], ["saved", 2], ["refused", 1]], { weekly: true }],
  ])("%s", (_name, steps, expected) => {
    let state: NotificationState = initialNotifications(ALL_ON);
    // What the service holds after each request it took, as it would answer.
    const sentBodies = new Map<number, { key: NotificationSettingKey; body: NotificationMap }>();
    for (const step of steps) {
      if (step[0] === "toggle") {
        const made = toggleNotification(state, step[1], step[2]);
        state = made.state;
        sentBodies.set(made.request, { key: step[1], body: made.body });
      } else {
        const sent = sentBodies.get(step[1])!;
        state = step[0] === "saved" ? notificationSaved(state, sent.key, step[1], sent.body) : notificationRefused(state, sent.key, step[1]);
      }
    }
    expect(shownNotifications(state)).toMatchObject(expected);
    expect(state.pending).toEqual({});
  });

  it("the tab: the first of two quick changes is refused after the second was taken; the second stays", async () => {
    let calls = 0;
    const service = serve({
      "GET /me/settings": { notifications: { approvals: true, failures: true, replies: true, daily: true } },
      "PATCH /me/settings": async (body: any) => {
        calls += 1;
        if (calls === 1) {
          await new Promise((done) => setTimeout(done, 60));
          throw new Refusal(400, "VALIDATION_ERROR", "not now");
        }
        return body;
      },
    });
    render(<NotificationsTab />);
    const approvals = await screen.findByRole("switch", { name: "When a bot needs a yes" });
    const weekly = screen.getByRole("switch", { name: "Weekly report" });
    // A key missing from the stored settings shows as on.
    expect(weekly.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(approvals);
    fireEvent.click(weekly);
    expect(approvals.getAttribute("aria-checked")).toBe("false");
    expect(weekly.getAttribute("aria-checked")).toBe("false");
    await screen.findByRole("alert");
    // The late refusal takes back nothing of the later change, which the service holds.
    expect(weekly.getAttribute("aria-checked")).toBe("false");
    expect(approvals.getAttribute("aria-checked")).toBe("false");
    // Each request sent the whole map, including the key the stored settings lacked.
    const bodies = service.calls("PATCH", "/me/settings").map((entry) => entry.body);
    expect(bodies[0]).toEqual({ notifications: { ...ALL_ON, approvals: false } });
    expect(bodies[1]).toEqual({ notifications: { ...ALL_ON, approvals: false, weekly: false } });
  });

  it("the tab: a click the moment the switches show counts", async () => {
    const service = serve({
      "GET /me/settings": { notifications: { ...ALL_ON } },
      "PATCH /me/settings": (body: any) => body,
    });
    // Clicks in the same task that put the switch into the document, before React's effects of
    // that render have run, as a quick user's click can land.
    let clicked: HTMLElement | null = null;
    const observer = new MutationObserver(() => {
      const daily = clicked ? null : document.querySelector<HTMLElement>('[role="switch"][aria-label="Chief\'s daily summary"]');
      if (daily) fireEvent.click((clicked = daily));
    });
    observer.observe(document.body, { childList: true, subtree: true });
    try {
      render(<NotificationsTab />);
      await waitFor(() => expect(clicked).not.toBeNull());
    } finally {
      observer.disconnect();
    }
    await waitFor(() => expect(service.calls("PATCH", "/me/settings")).toHaveLength(1));
    expect(service.calls("PATCH", "/me/settings")[0]!.body).toEqual({ notifications: { ...ALL_ON, daily: false } });
    expect(screen.getByRole("switch", { name: "Chief's daily summary" }).getAttribute("aria-checked")).toBe("false");
  });

  it("the tab: a refused change alone goes back to the stored value", async () => {
    serve({
      "GET /me/settings": { notifications: { ...ALL_ON } },
      "PATCH /me/settings": new Refusal(503, "UNAVAILABLE", "try later"),
    });
    render(<NotificationsTab />);
    const daily = await screen.findByRole("switch", { name: "Chief's daily summary" });
    fireEvent.click(daily);
    expect(daily.getAttribute("aria-checked")).toBe("false");
    await screen.findByRole("alert");
    expect(daily.getAttribute("aria-checked")).toBe("true");
  });
});

describe("the sounds switch", () => {
  it("stores the choice, tells other copies, and follows their changes", () => {
    const heard: boolean[] = [];
    const listener = (event: Event) => heard.push((event as CustomEvent<boolean>).detail);
    window.addEventListener(UI_SOUNDS_EVENT, listener);
    render(<><SoundsToggle /><SoundsToggle /></>);
    const [first, second] = screen.getAllByRole("switch", { name: "Sounds" });
    expect(first!.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(first!);
    expect(localStorage.getItem(UI_SOUNDS_KEY)).toBe("off");
    expect(second!.getAttribute("aria-checked")).toBe("false");
    act(() => {
      localStorage.setItem(UI_SOUNDS_KEY, "on");
      window.dispatchEvent(new CustomEvent(UI_SOUNDS_EVENT, { detail: true }));
    });
    expect(first!.getAttribute("aria-checked")).toBe("true");
    window.removeEventListener(UI_SOUNDS_EVENT, listener);
    expect(heard[0]).toBe(false);
  });
});
