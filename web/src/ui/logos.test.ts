import { describe, expect, it } from "vitest";
import { AppLogos, findAppLogo } from "./logos";

describe("findAppLogo", () => {
  it.each([
    [["Google Sheets"], "Google Sheets"],
    [["gsheets"], "Google Sheets"],
    [["twitter"], "X"],
    [["Postgres"], "PostgreSQL"],
    [["GitHub"], "GitHub"],
    [["", "Zoom"], "Zoom"],
    [["nothing", "slack"], "Slack"],
    [["Notion Calendar"], "Notion"],
    [["github-actions"], "GitHub"],
    [["Google Sheets API"], "Google Sheets"],
    [["Zoom Meetings"], undefined],
    [["Squarespace"], undefined],
    [["Notionish"], undefined],
    [["Square"], "Square"],
    [["Square Payments"], "Square"],
    [["!!!", ""], undefined],
    [[], undefined],
  ])("%j finds %s", (names, title) => {
    expect(findAppLogo(...names)?.title).toBe(title);
  });

  it("holds 76 marks, the Slack one with four colours", () => {
    expect(Object.keys(AppLogos)).toHaveLength(76);
    expect(AppLogos.slack?.viewBox).toBe("0 0 122.8 122.8");
    expect(AppLogos.slack?.paths.map((path) => path.fill)).toEqual(["#E01E5A", "#36C5F0", "#2EB67D", "#ECB22E"]);
    expect(AppLogos.airtable?.paths[0]?.fill).toBe("#18BFFF");
    expect(AppLogos.zoom?.paths[0]?.fill).toBe("#0B5CFF");
  });
});
