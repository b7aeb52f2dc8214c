import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { lazyScreen } from "./lazyScreen";

function Hello({ name }: { name: string }) {
  return <p>Hello {name}</p>;
}

/** A load the test settles by hand. */
/** Lets the load start (it starts a moment after the first showing asks for it). */
const started = () => act(async () => {});

function gate() {
  let settle: { resolve: (value: typeof Hello) => void; reject: (error: Error) => void } = { resolve: () => {}, reject: () => {} };
  const load = vi.fn(
    () =>
      new Promise<typeof Hello>((resolve, reject) => {
        settle = { resolve, reject };
      }),
  );
  return { load, settle: () => settle };
}

describe("lazyScreen", () => {
  it("shows its loading state while the chunk loads, then the screen, and later showings at once", async () => {
    const { load, settle } = gate();
    const Screen = lazyScreen(load);
    const first = render(<Screen name="crew" />);
    expect(screen.getByRole("status").textContent).toBe("Loading…");
    await started();
    await act(async () => settle().resolve(Hello));
    expect(screen.getByText("Hello crew")).toBeTruthy();
    first.unmount();
    render(<Screen name="again" fallback={<p>waiting</p>} />);
    expect(screen.getByText("Hello again")).toBeTruthy();
    expect(load).toHaveBeenCalledOnce();
  });

  it("shares one load between showings and preloads", async () => {
    const { load, settle } = gate();
    const Screen = lazyScreen(load);
    void Screen.preload();
    render(
      <>
        <Screen name="a" fallback={<p>waiting a</p>} />
        <Screen name="b" fallback={<p>waiting b</p>} />
      </>,
    );
    expect(screen.getByText("waiting a")).toBeTruthy();
    await started();
    await act(async () => settle().resolve(Hello));
    expect(screen.getByText("Hello a")).toBeTruthy();
    expect(screen.getByText("Hello b")).toBeTruthy();
    expect(load).toHaveBeenCalledOnce();
  });

  it("forgets a failed load: Try again, or the next showing, loads it afresh", async () => {
    const { load, settle } = gate();
    const Screen = lazyScreen(load);
    const shown = render(<Screen name="x" />);
    await started();
    await act(async () => settle().reject(new Error("chunk missing")));
    expect(screen.getByRole("alert").textContent).toBe("Something went wrong on our side. Try again in a moment.");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await started();
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => settle().reject(new Error("still missing")));
    shown.unmount();

    render(<Screen name="y" />);
    await started();
    expect(load).toHaveBeenCalledTimes(3);
    await started();
    await act(async () => settle().resolve(Hello));
    expect(screen.getByText("Hello y")).toBeTruthy();
  });
});
