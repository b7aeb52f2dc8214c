import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../lib/api/errors.js";
import type { AuthApi } from "../../lib/api/groups.js";
import { AuthScreen } from "./AuthScreen.js";

const login = { access_token: "a", refresh_token: "r", expires_in: 900, user: { id: "u1", email: "ada@example.com" } };
const sent = { email: "ada@example.com", expires_in_seconds: 600 };

function fakeAuth(overrides: Partial<Record<keyof AuthApi, (...args: never[]) => Promise<unknown>>> = {}) {
  const base: Record<string, (...args: never[]) => Promise<unknown>> = {
    register: async () => sent,
    resendCode: async () => sent,
    verifyCode: async () => login,
    login: async () => login,
    forgotPassword: async () => sent,
    resetPassword: async () => ({}),
    ...overrides,
  };
  const api = Object.fromEntries(Object.entries(base).map(([name, fn]) => [name, vi.fn(fn)]));
  return api as unknown as AuthApi & Record<keyof AuthApi, ReturnType<typeof vi.fn>>;
}

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("signing in", () => {
  it("sends the trimmed e-mail and hands the login over, staying busy", async () => {
    const api = fakeAuth();
    const onSignedIn = vi.fn();
    render(<AuthScreen initialMode="sign-in" authApi={api} onSignedIn={onSignedIn} />);
    expect(button("Sign in").disabled).toBe(true);
    type("Work email", "  ada@example.com ");
    type("Password", "x");
    await act(async () => fireEvent.click(button("Sign in")));
    expect(api.login).toHaveBeenCalledWith({ email: "ada@example.com", password: "x" });
    expect(onSignedIn).toHaveBeenCalledWith(login);
    expect(button("Signing in…").disabled).toBe(true);
  });

  it("explains refused credentials, offers a reset, and clears the problem on an edit", async () => {
    const api = fakeAuth({ login: async () => { throw new ApiError("UNAUTHORIZED", "bad", 401); } });
    render(<AuthScreen initialMode="sign-in" authApi={api} onSignedIn={() => {}} notice="Your session ended." />);
    expect(screen.getByText("Your session ended.")).toBeTruthy();
    type("Work email", "ada@example.com");
    type("Password", "wrong-one");
    await act(async () => fireEvent.click(button("Sign in")));
    expect(screen.getByRole("alert").textContent).toBe("That email and password don't match an account.");
    expect(screen.getByLabelText("Password").getAttribute("aria-invalid")).toBe("true");
    type("Password", "wrong-two");
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => fireEvent.click(button("Sign in")));
    fireEvent.click(button("Reset your password"));
    expect(screen.getByText("Forgot your password?")).toBeTruthy();
    expect((screen.getByLabelText("Work email") as HTMLInputElement).value).toBe("ada@example.com");
  });
});

describe("creating an account", () => {
  it("accepts 8 characters, refuses 7 and a password over 72 bytes", () => {
    render(<AuthScreen initialMode="sign-up" authApi={fakeAuth()} onSignedIn={() => {}} />);
    type("Your name", "Ada");
    type("Work email", "ada@example.com");
    type("Password", "1234567");
    expect(button("Continue").disabled).toBe(true);
    type("Password", "12345678");
    expect(button("Continue").disabled).toBe(false);
    type("Password", "😀".repeat(19));
    expect(button("Continue").disabled).toBe(true);
    expect(screen.getByRole("alert").textContent).toContain("That password is too long.");
  });

  it("resends the code for an address that already waits, with the notice about the password", async () => {
    const api = fakeAuth({
      register: async () => { throw new ApiError("REGISTRATION_FAILED", "a code was already sent", 400); },
    });
    render(<AuthScreen initialMode="sign-up" authApi={api} onSignedIn={() => {}} />);
    type("Your name", " Ada ");
    type("Work email", "ada@example.com");
    type("Password", "12345678");
    await act(async () => fireEvent.click(button("Continue")));
    expect(api.resendCode).toHaveBeenCalledWith({ email: "ada@example.com" });
    expect(screen.getByText("Confirm your email")).toBeTruthy();
    expect(screen.getByText(/so we sent a new code\. Your password is the one you chose then\./)).toBeTruthy();
  });

  it("verifies on the eighth character and times out to Start again", async () => {
    const onSignedIn = vi.fn();
    const api = fakeAuth({ verifyCode: async () => { throw new ApiError("VERIFICATION_FAILED", "verification expired", 400); } });
    render(<AuthScreen initialMode="sign-up" authApi={api} onSignedIn={onSignedIn} />);
    type("Your name", "Ada");
    type("Work email", "ada@example.com");
    type("Password", "12345678");
    await act(async () => fireEvent.click(button("Continue")));
    await act(async () => type("Character 1 of 8", "ab-cd 12ef"));
    expect(api.verifyCode).toHaveBeenCalledWith({ email: "ada@example.com", code: "ABCD12EF" });
    expect(screen.getByRole("alert").textContent).toBe("This sign-up timed out. Start again and we'll send a new code.");
    fireEvent.click(button("Start again"));
    expect((screen.getByLabelText("Your name") as HTMLInputElement).value).toBe("Ada");
  });

  it("offers a new code when the countdown ends, after the resend wait", async () => {
    vi.useFakeTimers();
    const api = fakeAuth({ register: async () => ({ email: "ada@example.com", expires_in_seconds: 20 }) });
    render(<AuthScreen initialMode="sign-up" authApi={api} onSignedIn={() => {}} />);
    type("Your name", "Ada");
    type("Work email", "ada@example.com");
    type("Password", "12345678");
    await act(async () => fireEvent.click(button("Continue")));
    act(() => vi.advanceTimersByTime(16_000));
    expect(button("Send a new code in 0:14").disabled).toBe(true);
    act(() => vi.advanceTimersByTime(14_000));
    const send = button("Send a new code");
    await act(async () => fireEvent.click(send));
    await act(async () => fireEvent.click(send));
    expect(api.resendCode).toHaveBeenCalledTimes(1);
    expect(button("Create account")).toBeTruthy();
    expect(screen.getByText(/Resend in 0:30/)).toBeTruthy();
    expect(screen.getByText("That code expired, so we sent you a new one.")).toBeTruthy();
  });
});

describe("the e-mail of a new account", () => {
  it("says what is wrong once the field is left with no address, and stops saying it when fixed", () => {
    render(<AuthScreen initialMode="sign-up" authApi={fakeAuth()} onSignedIn={() => {}} />);
    const sentence = "Enter your full email address, like you@company.com.";
    type("Work email", "ada@example");
    expect(screen.queryByText(sentence)).toBeNull();
    fireEvent.blur(screen.getByLabelText("Work email"));
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(screen.getByLabelText("Work email").getAttribute("aria-invalid")).toBe("true");
    type("Work email", "ada@example.com");
    expect(screen.queryByText(sentence)).toBeNull();
    expect(screen.getByText("We'll send a code here to check it's yours.")).toBeTruthy();
  });
});

describe("resetting a password", () => {
  it("lands on sign-in with the e-mail and the notice when the automatic sign-in fails", async () => {
    const api = fakeAuth({ login: async () => { throw new ApiError("NETWORK", "", 0); } });
    render(<AuthScreen initialMode="sign-in" authApi={api} onSignedIn={() => {}} />);
    type("Work email", "ada@example.com");
    type("Password", "old");
    fireEvent.click(button("Forgot password?"));
    await act(async () => fireEvent.click(button("Send code")));
    type("Character 1 of 8", "ABCD1234");
    type("New password", "new-password-1");
    await act(async () => fireEvent.click(button("Set password and sign in")));
    expect(api.resetPassword).toHaveBeenCalledWith({ email: "ada@example.com", code: "ABCD1234", new_password: "new-password-1" });
    expect(screen.getByText("Your password is reset. Sign in with the new one.")).toBeTruthy();
    expect((screen.getByLabelText("Work email") as HTMLInputElement).value).toBe("ada@example.com");
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("");
  });

  it.each([
    ["typed one by one", (cells: HTMLElement[]) => "ABCD1234".split("").forEach((ch, i) => fireEvent.change(cells[i]!, { target: { value: ch } }))],
    ["pasted whole", (cells: HTMLElement[]) => fireEvent.change(cells[0]!, { target: { value: "ABCD1234" } })],
  ])("moves the focus to the new password after the eighth character, %s", async (_, enter) => {
    render(<AuthScreen initialMode="sign-in" authApi={fakeAuth()} onSignedIn={() => {}} />);
    type("Work email", "ada@example.com");
    fireEvent.click(button("Forgot password?"));
    await act(async () => fireEvent.click(button("Send code")));
    const cells = Array.from({ length: 8 }, (_, i) => screen.getByLabelText(`Character ${i + 1} of 8`));
    enter(cells);
    expect(document.activeElement).toBe(screen.getByLabelText("New password"));
    expect((cells[7] as HTMLInputElement).value).toBe("4");
  });
});
