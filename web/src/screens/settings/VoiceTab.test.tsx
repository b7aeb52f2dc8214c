import { configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { runSessionResetHooks } from "../../lib/api/session.js";
import { fakeServicePerTest, Refusal } from "../apps/testing.js";
import { VoiceTab } from "./PreferencesTabs.js";

configure({ asyncUtilTimeout: 3000 });

const serve = fakeServicePerTest();
// The voice settings are kept per login: each test starts from none loaded.
beforeEach(() => runSessionResetHooks());

const options = { languages: [{ code: "ta-IN", name: "Tamil" }], voices: [] };

describe("the Voice tab", () => {
  it("shows the loading state, then the stored language", async () => {
    let answer: (value: unknown) => void = () => {};
    const service = serve({
      "GET /voice/settings": () => new Promise((resolve) => (answer = resolve)),
      "GET /voice/options": options,
    });
    render(<VoiceTab />);
    expect(screen.getByText("Loading voice settings…")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Language:/ })).toBeNull();
    await waitFor(() => expect(service.calls("GET", "/voice/settings")).toHaveLength(1));
    answer({ language: "ta-IN", voices: {} });
    expect(await screen.findByRole("button", { name: "Language: Tamil" })).toBeTruthy();
  });

  it("shows a failed load with Try again instead of Auto, and loads again when asked", async () => {
    let broken = true;
    const service = serve({
      "GET /voice/settings": () => {
        if (broken) throw new Refusal(503, "SERVICE_UNAVAILABLE", "down for a moment");
        return { language: "ta-IN", voices: {} };
      },
      "GET /voice/options": options,
    });
    render(<VoiceTab />);
    const retry = await screen.findByRole("button", { name: "Try again" });
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Language:/ })).toBeNull();
    broken = false;
    fireEvent.click(retry);
    expect(await screen.findByRole("button", { name: "Language: Tamil" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(service.calls("GET", "/voice/settings")).toHaveLength(2);
  });
});
