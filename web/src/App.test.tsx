import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { apiClient } from "./lib/api/client";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("App", () => {
  // The sign-in screens are a chunk of their own, loaded when first shown.
  it("shows the welcome screen without a login and opens sign-in and sign-up from it", async () => {
    render(<App />);
    expect(screen.getByRole("heading", { name: /Meet.*Vesko/ })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Create an account" }));
    expect(await screen.findByText("Create your account")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByText("Sign in to Vesko")).toBeTruthy();
  });

  it("goes from a stored login to the start screen, and a refused login to sign-in with the notice", async () => {
    const session = apiClient().session;
    act(() => session.save({ access_token: "a", refresh_token: "r", expires_in: 900, user: { id: "u1", email: "ada@example.com" } }));
    render(<App />);
    expect(screen.getByText("Opening your workspace…")).toBeTruthy();
    act(() => session.end("expired"));
    expect(await screen.findByText("Sign in to Vesko")).toBeTruthy();
    expect(screen.getByText("Your session ended. Sign in again to pick up where you left off.")).toBeTruthy();
  });
});
