// The date helpers in America/New_York, behind UTC, with its clock changes.
import { vi } from "vitest";
import { describeClockChanges } from "./clockChanges";

vi.hoisted(() => {
  process.env.TZ = "America/New_York";
});

describeClockChanges({
  zone: "America/New_York",
  country: "US",
  forward: [2025, 2, 9],
  back: [2025, 10, 2],
  summer: { date: [2025, 6, 15], offset: -4 * 60 },
});
