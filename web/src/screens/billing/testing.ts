// For the billing and usage tests: the addresses the page asks the browser to open are recorded
// instead, and every test ends with the page cleared and the fake service taken down.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import { fakeService } from "../apps/testing.js";

export function billingTestPage() {
  const state = { opened: [] as string[], service: undefined as ReturnType<typeof fakeService> | undefined };
  beforeEach(() => {
    state.opened = [];
    vi.spyOn(window, "open").mockImplementation((url) => {
      state.opened.push(String(url));
      return null;
    });
  });
  afterEach(() => {
    cleanup();
    state.service?.restore();
    state.service = undefined;
    vi.restoreAllMocks();
  });
  return {
    /** The addresses opened so far in this test. */
    get opened() {
      return state.opened;
    },
    /** Answers the page's calls from `routes` until the test ends; replaces an earlier one. */
    serve(routes: Parameters<typeof fakeService>[0]) {
      state.service?.restore();
      state.service = fakeService(routes);
      return state.service;
    },
  };
}
