// Cases shared by the test files that pin a time zone with daylight-saving changes (each file
// sets TZ before anything loads, so every date helper runs in that zone). Each zone gives the
// local dates its clocks move forward and back; the cases are written in the zone's wall time.
import { describe, expect, it } from "vitest";
import { dayLabel, timeLabel, withDayDividers } from "../labels/days";
import { formatWhen } from "../routines/schedule";
import { detectCountry } from "./country";
import { formatListTime } from "./dates";
import { dateFormatter } from "./formatters";

export interface ClockChanges {
  zone: string;
  /** The region the zone gives. */
  country: string;
  /** [year, month (0-11), day] of the local day the clocks move forward, and of the day they move back. */
  forward: [number, number, number];
  back: [number, number, number];
  /** Minutes east of UTC on a summer and on a winter day (for checking the zone took). */
  summer: { date: [number, number, number]; offset: number };
}

const clock = (time: number) => new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" }).format(time);

export function describeClockChanges(zone: ClockChanges): void {
  const local = ([year, month, day]: [number, number, number], plusDays: number, hour: number, minute = 0) =>
    new Date(year, month, day + plusDays, hour, minute).getTime();

  describe(`dates in ${zone.zone}`, () => {
    it("runs in the zone", () => {
      expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(zone.zone);
      const [year, month, day] = zone.summer.date;
      expect(-new Date(year, month, day, 12).getTimezoneOffset()).toBe(zone.summer.offset);
    });

    for (const [change, date] of [["forward", zone.forward], ["back", zone.back]] as const) {
      // Each row: when it is, when the routine runs, the word before its time.
      it.each<[string, number, number, string]>([
        ["the day before, a run on the day", local(date, -1, 9), local(date, 0, 10), "Tomorrow"],
        ["the day, a run the next morning", local(date, 0, 9), local(date, 1, 10), "Tomorrow"],
        ["the day, a run late that day", local(date, 0, 9), local(date, 0, 23, 30), "Today"],
        ["the day, a run just after midnight", local(date, 0, 12), local(date, 1, 0, 30), "Tomorrow"],
        ["the next day, a run on the day", local(date, 1, 8), local(date, 0, 10), "Yesterday"],
        ["the next day, a run the day before", local(date, 1, 8), local(date, -1, 23), `${dateFormatter(undefined, { weekday: "short" }).format(local(date, -1, 23))}`],
      ])(`clocks ${change}: formatWhen on %s`, (_name, now, at, word) => {
        expect(formatWhen(new Date(at).toISOString(), now)).toBe(`${word} ${clock(at)}`);
      });

      it(`clocks ${change}: day labels, dividers and list times count the day as one`, () => {
        const now = local(date, 1, 12);
        expect(dayLabel(local(date, 0, 12), now, "en-US")).toBe("Yesterday");
        expect(dayLabel(local(date, 1, 0, 30), now, "en-US")).toBe("Today");
        expect(dayLabel(local(date, -5, 12), now, "en-US")).toBe(dateFormatter("en-US", { weekday: "long" }).format(local(date, -5, 12)));
        const dividers = withDayDividers([
          { id: "a", sentAt: local(date, 0, 0, 30) },
          { id: "b", sentAt: local(date, 0, 23, 30) },
          { id: "c", sentAt: local(date, 1, 0, 30) },
        ], now, "en-US").filter((item) => item.type === "day").map((item) => item.type === "day" && item.label);
        expect(dividers).toEqual(["Yesterday", "Today"]);
        expect(formatListTime(local(date, 0, 0, 0), now)).toBe("Yesterday");
        expect(formatListTime(local(date, 0, 23, 59), local(date, 1, 0, 1))).toBe("Yesterday");
        expect(formatListTime(local(date, -5, 0, 0), now)).toBe(dateFormatter("en-US", { weekday: "short" }).format(local(date, -5, 0, 0)));
        expect(formatListTime(local(date, -6, 23, 59), now)).toBe(dateFormatter("en-US", { month: "short", day: "numeric" }).format(local(date, -6, 23, 59)));
        expect(timeLabel(local(date, 0, 10), "en-US").replace(/[\u202f\u00a0]/g, " ")).toBe("10:00 AM");
      });
    }

    it("reads the country from the browser's zone when none is given", () => {
      expect(detectCountry(["de"])).toBe(zone.country);
    });
  });
}
