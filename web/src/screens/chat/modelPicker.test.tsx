import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ModelPicker } from "./ModelPicker.js";

afterEach(cleanup);

const catalog = {
  auto: { model: { name: "Fast" } },
  models: [
    { key: "m1", name: "Model one", provider_name: "Lab" },
    { key: "m2", name: "Model two", provider_name: "Lab" },
  ],
};

const focused = () => document.activeElement as HTMLElement | null;

describe("model menu", () => {
  it("puts the focus in the search, walks the models with the arrows and gives the focus back on Escape", async () => {
    render(<ModelPicker value="m1" onChange={async () => {}} load={async () => catalog} />);
    const button = await screen.findByRole("button", { name: "Model: Model one" });
    fireEvent.click(button);
    const search = await screen.findByRole("searchbox", { name: "Search models" });
    await screen.findByRole("menuitemradio", { name: /Model two/ });
    expect(focused()).toBe(search);
    const menu = screen.getByRole("menu", { name: "Models" });
    fireEvent.keyDown(search, { key: "ArrowDown" });
    expect(focused()?.textContent).toMatch(/^Auto/);
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(focused()?.textContent).toBe("Model two");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(focused()?.textContent).toMatch(/^Auto/);
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(focused()).toBe(button);
  });

  it("chooses a model, closes, and opens again with an empty search", async () => {
    const onChange = vi.fn(async () => {});
    render(<ModelPicker value="auto" onChange={onChange} load={async () => catalog} />);
    fireEvent.click(screen.getByRole("button", { name: "Model: Auto" }));
    const search = await screen.findByRole("searchbox", { name: "Search models" });
    fireEvent.change(search, { target: { value: "two" } });
    fireEvent.click(await screen.findByRole("menuitemradio", { name: "Model two" }));
    await vi.waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(onChange).toHaveBeenCalledExactlyOnceWith("m2");
    fireEvent.click(screen.getByRole("button", { name: "Model: Auto" }));
    expect(((await screen.findByRole("searchbox")) as HTMLInputElement).value).toBe("");
  });
});
