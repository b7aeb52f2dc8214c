import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";
import { Dialog } from "./Dialog";

afterEach(cleanup);

function Opener({ onClose, ...props }: { onClose?: () => void; dismissOnBackdrop?: boolean; dismissOnEscape?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>Open</button>
      {open ? (
        <Dialog
          label="Rename"
          onClose={() => {
            onClose?.();
            setOpen(false);
          }}
          {...props}
        >
          <input aria-label="Name" />
          <button>Save</button>
        </Dialog>
      ) : null}
    </>
  );
}

describe("Dialog", () => {
  it("takes the focus when it opens and gives it back when Escape closes it", async () => {
    const user = userEvent.setup();
    render(<Opener />);
    const opener = screen.getByText("Open");
    await user.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Rename" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.activeElement).toBe(dialog);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("keeps Tab inside the box", async () => {
    const user = userEvent.setup();
    render(<Opener />);
    await user.click(screen.getByText("Open"));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByText("Save"));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByText("Save"));
  });

  it("closes on a press on the backdrop but not inside the box", async () => {
    const onClose = vi.fn();
    render(<Opener onClose={onClose} />);
    fireEvent.click(screen.getByText("Open"));
    fireEvent.mouseDown(screen.getByLabelText("Name"));
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId("dialog-backdrop"));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("ignores the backdrop and Escape when told to", () => {
    const onClose = vi.fn();
    render(<Opener onClose={onClose} dismissOnBackdrop={false} dismissOnEscape={false} />);
    fireEvent.click(screen.getByText("Open"));
    fireEvent.mouseDown(screen.getByTestId("dialog-backdrop"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});

function Stacked({ onOuterClose }: { onOuterClose: () => void }) {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button onClick={() => setOuter(true)}>Settings</button>
      {outer ? (
        <Dialog
          label="Outer"
          onClose={() => {
            onOuterClose();
            setOuter(false);
          }}
        >
          <button onClick={() => setInner(true)}>Delete</button>
          {inner ? (
            <Dialog label="Inner" onClose={() => setInner(false)}>
              <button>Really</button>
            </Dialog>
          ) : null}
        </Dialog>
      ) : null}
    </>
  );
}

describe("stacked dialogs", () => {
  it("closes only the topmost on Escape and returns the focus to each opener in turn", async () => {
    const user = userEvent.setup();
    const onOuterClose = vi.fn();
    render(<Stacked onOuterClose={onOuterClose} />);
    await user.click(screen.getByText("Settings"));
    await user.click(screen.getByText("Delete"));
    expect(screen.getByRole("dialog", { name: "Inner" })).toBeTruthy();

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Inner" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Outer" })).toBeTruthy();
    expect(onOuterClose).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByText("Delete"));

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByText("Settings"));
  });

  it("lets a backdrop press close only the topmost", async () => {
    const onOuterClose = vi.fn();
    render(<Stacked onOuterClose={onOuterClose} />);
    fireEvent.click(screen.getByText("Settings"));
    fireEvent.click(screen.getByText("Delete"));
    const backdrops = screen.getAllByTestId("dialog-backdrop");
    fireEvent.mouseDown(backdrops[backdrops.length - 1]!);
    expect(screen.queryByRole("dialog", { name: "Inner" })).toBeNull();
    expect(onOuterClose).not.toHaveBeenCalled();
  });
});

describe("a busy confirm dialog over another dialog", () => {
  it("lets Escape close neither while the action runs", async () => {
    const onOuterClose = vi.fn();
    const onConfirmClose = vi.fn();
    render(
      <Dialog label="Bot settings" onClose={onOuterClose}>
        <ConfirmDialog
          title="Delete Ada?"
          text="Gone for good."
          confirmLabel="Delete"
          busyLabel="Deleting…"
          onConfirm={() => new Promise(() => undefined)}
          onClose={onConfirmClose}
        />
      </Dialog>,
    );
    // The outer dialog, opened in the same moment, does not take the focus from the inner one.
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Delete" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    fireEvent.keyDown(window, { key: "Escape" });
    const backdrops = screen.getAllByTestId("dialog-backdrop");
    fireEvent.mouseDown(backdrops[backdrops.length - 1]!);
    expect(onConfirmClose).not.toHaveBeenCalled();
    expect(onOuterClose).not.toHaveBeenCalled();
  });
});

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("ConfirmDialog", () => {
  function renderConfirm(onConfirm: () => Promise<void>, onClose = vi.fn()) {
    render(
      <ConfirmDialog
        title="Delete Ada?"
        text="Ada and her chats are removed for everyone."
        confirmLabel="Delete"
        busyLabel="Deleting…"
        onConfirm={onConfirm}
        onClose={onClose}
        describeError={(error) => (error instanceof Error ? error.message : "Something went wrong.")}
      />,
    );
    return onClose;
  }

  it("focuses the confirm button and is busy while the action runs, ignoring Escape and the backdrop", async () => {
    const job = deferred();
    const onClose = renderConfirm(() => job.promise);
    const confirm = screen.getByRole("button", { name: "Delete" });
    expect(document.activeElement).toBe(confirm);
    fireEvent.click(confirm);
    expect(screen.getByRole("button", { name: "Deleting…" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(screen.getByTestId("dialog-backdrop"));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => {
      job.resolve();
      await job.promise;
    });
    // Success stays busy until the caller closes it.
    expect(screen.getByRole("button", { name: "Deleting…" })).toHaveProperty("disabled", true);
  });

  it("keeps a failure's sentence inside, ends the busy state and can be cancelled", async () => {
    const onClose = renderConfirm(() => Promise.reject(new Error("You can't delete the last bot.")));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    });
    expect(screen.getByRole("alert").textContent).toBe("You can't delete the last bot.");
    expect(screen.getByRole("button", { name: "Delete" })).toHaveProperty("disabled", false);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("clears the old error when confirming again", async () => {
    let fail = true;
    renderConfirm(() => (fail ? Promise.reject(new Error("Nope.")) : new Promise<void>(() => undefined)));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    });
    fail = false;
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    });
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
