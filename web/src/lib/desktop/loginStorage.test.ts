import { afterEach, describe, expect, it } from "vitest";
import { memoryLogin } from "../api/testing.js";
import { createShellLoginStorage, SECRET_COMMANDS } from "./loginStorage.js";
import { installFakeShell, removeFakeShell, settle } from "./testing.js";

afterEach(() => removeFakeShell());

function secretStore(initial: string | null = null) {
  const store = { value: initial };
  return {
    store,
    answers: {
      [SECRET_COMMANDS.read]: () => store.value,
      [SECRET_COMMANDS.write]: (args: Record<string, unknown> | undefined) => {
        store.value = String(args?.text);
        return null;
      },
      [SECRET_COMMANDS.remove]: () => {
        store.value = null;
        return null;
      },
    },
  };
}

describe("login storage inside the shell", () => {
  it("keeps the login in the secret store and never in local storage", async () => {
    const { store, answers } = secretStore();
    installFakeShell(answers);
    const local = memoryLogin();
    const storage = createShellLoginStorage({ local });
    expect(await storage.read()).toBeNull();
    storage.write("login-1");
    storage.write("login-2");
    await settle(10);
    expect(store.value).toBe("login-2");
    expect(local.text).toBeNull();
    storage.remove();
    await settle(10);
    expect(store.value).toBeNull();
  });

  it("moves a login left in local storage into the secret store on first start", async () => {
    const { store, answers } = secretStore();
    installFakeShell(answers);
    const local = memoryLogin("old-login");
    expect(await createShellLoginStorage({ local }).read()).toBe("old-login");
    expect(store.value).toBe("old-login");
    expect(local.text).toBeNull();
  });

  it("falls back to local storage when no secret store answers", async () => {
    const shell = installFakeShell({ [SECRET_COMMANDS.read]: new Error("no secret service") });
    const local = memoryLogin("kept");
    const storage = createShellLoginStorage({ local });
    expect(await storage.read()).toBe("kept");
    storage.write("new");
    expect(local.text).toBe("new");
    expect(shell.commands()).toEqual([SECRET_COMMANDS.read]);
  });

  it("keeps the login in local storage when a write to the secret store fails", async () => {
    const { answers } = secretStore();
    installFakeShell({ ...answers, [SECRET_COMMANDS.write]: new Error("locked") });
    const local = memoryLogin();
    const storage = createShellLoginStorage({ local });
    await storage.read();
    storage.write("login");
    await settle(10);
    expect(local.text).toBe("login");
  });

  it("uses local storage in a browser", async () => {
    const local = memoryLogin("browser");
    const storage = createShellLoginStorage({ local });
    expect(await storage.read()).toBe("browser");
    storage.write("next");
    expect(local.text).toBe("next");
  });
});
