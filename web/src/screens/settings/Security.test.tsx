import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Workspace } from "../../lib/api/records.js";
import { fakeServicePerTest } from "../apps/testing.js";
import { AddModelKeyForm, ModelKeysTab, presetProvider } from "./SecurityModelKeys.js";
import { createSampleStore } from "./SecuritySample.js";
import { PasswordCodeForm, SecurityTab } from "./SecurityTab.js";

configure({ asyncUtilTimeout: 3000 });

const serve = fakeServicePerTest();

const workspace = (role: Workspace["role"], id = `org-${Math.random()}`) => ({ id, name: "Demo Studio", type: "TEAM", role, status: "ACTIVE" }) as Workspace;

describe("the sample store", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  it("keeps a key's provider and last four characters only, and replaces a provider's earlier key", async () => {
    const store = createSampleStore({ now: () => now, latency: 0 });
    const first = await store.keys("w");
    expect(first).toEqual([{ id: "k1", provider: "anthropic", last4: "x7Qa", addedAt: new Date(now - 30 * 86_400_000).toISOString() }]);
    await store.addKey("w", "openai", "  sk-secret-first-1111 ");
    const after = await store.addKey("w", "openai", "sk-secret-second-2222");
    expect(after.map((key) => [key.provider, key.last4])).toEqual([["anthropic", "x7Qa"], ["openai", "2222"]]);
    expect(JSON.stringify(after)).not.toMatch(/secret/);
    // Answers are copies: changing one changes nothing kept.
    after[0]!.last4 = "oops";
    expect((await store.keys("w"))[0]!.last4).toBe("x7Qa");
    // Another workspace has its own keys.
    expect(await store.keys("other")).toHaveLength(1);
  });

  it("the devices are one list, and the current device is never signed out", async () => {
    const store = createSampleStore({ now: () => now, latency: 0 });
    const devices = await store.devices();
    expect(devices.map((device) => device.name)).toEqual(["This computer · Vesko desktop", "iPhone 16 · Vesko for iOS", "Windows PC · Vesko desktop"]);
    expect(await store.signOut(devices[0]!.id)).toHaveLength(3);
    expect((await store.signOut(devices[1]!.id)).map((device) => device.id)).toEqual([devices[0]!.id, devices[2]!.id]);
  });

  it("the form starts on the first provider without a key", () => {
    expect(presetProvider([])).toBe("anthropic");
    expect(presetProvider(["anthropic"])).toBe("openai");
    expect(presetProvider(["anthropic", "openai", "bedrock"])).toBe("anthropic");
  });
});

describe("adding a model key", () => {
  it("needs twelve characters after trimming and never holds the key anywhere but the field", async () => {
    const onAdd = vi.fn(async () => {});
    const logged = vi.spyOn(console, "log");
    render(<AddModelKeyForm taken={["anthropic"]} onAdd={onAdd} onCancel={() => {}} />);
    // The provider with a key is not the preset; choosing it says the key is replaced.
    expect(screen.getByRole("radio", { name: "OpenAI" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("radio", { name: "Anthropic" }));
    screen.getByText("This replaces the Anthropic key you added before.");
    const field = screen.getByLabelText("API key") as HTMLInputElement;
    const add = screen.getByRole("button", { name: "Add key" }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "  sk-ant-1234  " } });
    expect(add.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  sk-ant-12345 " } });
    expect(add.disabled).toBe(false);
    fireEvent.click(add);
    await waitFor(() => expect(onAdd).toHaveBeenCalledWith("anthropic", "sk-ant-12345"));
    for (const call of logged.mock.calls) expect(JSON.stringify(call)).not.toContain("sk-ant-12345");
  });

  it("the tab: a manager adds a key and sees only its last four characters", async () => {
    serve({});
    render(<ModelKeysTab workspace={workspace("OWNER")} />);
    await screen.findByText(/••••x7Qa/);
    fireEvent.click(screen.getByRole("button", { name: "Add key" }));
    fireEvent.change(screen.getByLabelText("API key"), { target: { value: "sk-openai-abcdef9876" } });
    fireEvent.click(within(screen.getByRole("form", { name: "Add a model key" })).getByRole("button", { name: "Add key" }));
    await screen.findByText(/••••9876/);
    expect(screen.queryByLabelText("API key")).toBeNull();
    expect(document.body.textContent).not.toContain("sk-openai-abcdef9876");
  });

  it("a member sees the keys and no way to change them", async () => {
    serve({});
    render(<ModelKeysTab workspace={workspace("MEMBER")} />);
    await screen.findByText(/••••x7Qa/);
    expect(screen.queryByRole("button", { name: "Add key" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove" })).toBeNull();
    screen.getByText("Only owners and admins can add or remove keys.");
  });
});

describe("the security tab", () => {
  it("a member's rules read On/Off and ignore the retention chips; devices show their activity", async () => {
    serve({});
    const org = workspace("MEMBER");
    render(<SecurityTab workspace={org} />);
    const rules = await screen.findByRole("radiogroup", { name: "Keep screenshots for" });
    screen.getByText("Off");
    screen.getByText("Comes with the Enterprise plan.");
    fireEvent.click(within(rules).getByRole("radio", { name: "1 year" }));
    expect(within(rules).getByRole("radio", { name: "30 days" }).getAttribute("aria-checked")).toBe("true");
    screen.getByText("Only owners and admins can change these.");
    const phone = await screen.findByRole("group", { name: "iPhone 16 · Vesko for iOS" });
    within(phone).getByText("Bengaluru, India · 42 minutes ago");
    within(screen.getByRole("group", { name: "This computer · Vesko desktop" })).getByText("This device");
  });

  it("a manager's retention change is stored", async () => {
    serve({});
    render(<SecurityTab workspace={workspace("ADMIN")} />);
    const rules = await screen.findByRole("radiogroup", { name: "Keep screenshots for" });
    fireEvent.click(within(rules).getByRole("radio", { name: "90 days" }));
    expect(within(rules).getByRole("radio", { name: "90 days" }).getAttribute("aria-checked")).toBe("true");
  });

  it("a new password over 72 bytes shows the too-long sentence and cannot be sent", async () => {
    serve({});
    render(<PasswordCodeForm sent={{ email: "ada@example.com", expires_in_seconds: 600 }} onChanged={() => {}} onCancel={() => {}} />);
    screen.getByText("Code from the email to ada@example.com");
    fireEvent.change(screen.getByLabelText("New password"), { target: { value: "é".repeat(40) } });
    screen.getByText(/72/);
    expect((screen.getByRole("button", { name: "Change password" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
