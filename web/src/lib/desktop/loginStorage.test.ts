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

  // The web engine's database keeps a removed value's bytes in its file, so only a login whose
  // old tokens were traded for new ones leaves local storage; nothing is lost on the way.
  it.each([
    { name: "renewed", renew: async () => "new-login", writeFails: false, read: "new-login", secret: "new-login", local: null, later: "secret" },
    { name: "not renewed", renew: async () => null, writeFails: false, read: "old-login", secret: null, local: "old-login", later: "local" },
    { name: "renewal throws", renew: async () => Promise.reject(new Error("offline")), writeFails: false, read: "old-login", secret: null, local: "old-login", later: "local" },
    { name: "renewed, secret store write fails", renew: async () => "new-login", writeFails: true, read: "new-login", secret: null, local: "new-login", later: "local" },
    { name: "no way to renew", renew: undefined, writeFails: false, read: "old-login", secret: null, local: "old-login", later: "local" },
  ])("a login left in local storage on first start: $name", async ({ renew, writeFails, read, secret, local: localText, later }) => {
    const { store, answers } = secretStore();
    installFakeShell(writeFails ? { ...answers, [SECRET_COMMANDS.write]: new Error("locked") } : answers);
    const local = memoryLogin("old-login");
    const renewed: string[] = [];
    const storage = createShellLoginStorage({
      local,
      ...(renew ? { renew: (text: string) => (renewed.push(text), renew()) } : {}),
    });
    expect(await storage.read()).toBe(read);
    expect([store.value, local.text]).toEqual([secret, localText]);
    if (renew) expect(renewed).toEqual(["old-login"]);
    // Later logins go where this start settled on.
    storage.write("login-3");
    await settle(10);
    expect([store.value, local.text]).toEqual(later === "secret" ? ["login-3", null] : [secret, "login-3"]);
  });

  it("does not renew a login already in the secret store", async () => {
    const { answers } = secretStore("kept-login");
    installFakeShell(answers);
    const renew = async () => "never";
    const local = memoryLogin("leftover");
    expect(await createShellLoginStorage({ local, renew }).read()).toBe("kept-login");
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
