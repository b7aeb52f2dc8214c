import { describe, expect, it } from "vitest";
import { detectCountry, trialCountry } from "./country";

// Zone, languages and locale support are passed in: nothing here reads the machine's own.
describe("the country of the prices and of a trial", () => {
  it.each<[string, string[], string | undefined, boolean, string, string]>([
    ["a listed zone wins", ["en-GB"], "Asia/Calcutta", false, "IN", "IN"],
    ["with locale support the language's likely region counts for both", ["ja"], "Etc/UTC", true, "JP", "JP"],
    ["without locale support the trial reads the tag's region", ["en-gb"], "Etc/UTC", false, "US", "GB"],
    ["without locale support the trial skips a tag without a region", ["de", "zh-Hant-TW"], "Etc/UTC", false, "US", "TW"],
    ["without locale support and no region in any tag", ["de"], "Antarctica/Troll", false, "US", "US"],
  ])("%s", (_name, languages, zone, localeSupport, prices, trial) => {
    expect(detectCountry(languages, zone, { localeSupport })).toBe(prices);
    expect(trialCountry(languages, zone, localeSupport)).toBe(trial);
  });
});
