// The date helpers in Pacific/Auckland: 13 hours ahead of UTC in summer, 12 in winter, so a
// local midnight lies near half a day from UTC's.
import { vi } from "vitest";
import { describeClockChanges } from "./clockChanges";

vi.hoisted(() => {
  process.env.TZ = "Pacific/Auckland";
});

describeClockChanges({
  zone: "Pacific/Auckland",
  country: "NZ",
  forward: [2025, 8, 28],
  back: [2025, 3, 6],
  summer: { date: [2025, 0, 15], offset: 13 * 60 },
});
