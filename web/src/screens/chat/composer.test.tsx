import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Composer, type ComposerProps } from "./Composer.js";
import { canSend, type ComposerFile } from "./composerText.js";

afterEach(cleanup);

const bots = ["Mira", "Milo", "Otto", "Juno"].map((name) => ({ id: name.toLowerCase(), name, title: `${name}'s job` }));

function Harness(props: Partial<ComposerProps> & { start?: string }) {
  const [text, setText] = useState(props.start ?? "");
  return <Composer recipient="the team" value={text} onChange={setText} onSend={props.onSend ?? (() => {})} {...props} />;
}

function type(text: string) {
  const box = screen.getByRole("textbox", { name: "Message the team" }) as HTMLTextAreaElement;
  fireEvent.change(box, { target: { value: text, selectionStart: text.length } });
  return box;
}

describe("mention list", () => {
  it("opens at a fresh @, ranks by the query and moves the highlight with the arrows", () => {
    render(<Harness mentions={bots} />);
    const box = type("@mi");
    const options = screen.getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["MiraMira's job", "MiloMilo's job"]);
    expect(screen.getAllByRole("option")[0]!.getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(box, { key: "ArrowUp" });
    expect(screen.getAllByRole("option")[1]!.getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(box, { key: "ArrowDown" });
    expect(screen.getAllByRole("option")[0]!.getAttribute("aria-selected")).toBe("true");
  });

  it("inserts the highlighted bot on Enter instead of sending", () => {
    const onSend = vi.fn();
    render(<Harness mentions={bots} onSend={onSend} />);
    const box = type("Hi @ot");
    fireEvent.keyDown(box, { key: "Enter" });
    expect(onSend).not.toHaveBeenCalled();
    expect(box.value).toBe("Hi @Otto ");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it.each([
    ["an @ after a letter", "mail@mi"],
    ["a query of 31 characters", "@" + "m".repeat(31)],
    ["two blanks in a row", "@mi  "],
  ])("stays closed for %s", (_name, text) => {
    render(<Harness mentions={bots} />);
    type(text);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("closes for this mention on Escape and opens again once the text changes", () => {
    render(<Harness mentions={bots} />);
    const box = type("@j");
    fireEvent.keyDown(box, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    type("@ju");
    expect(screen.getByRole("listbox", { name: "Mention a bot" })).toBeTruthy();
  });
});

describe("sending and stopping", () => {
  it("sends the raw text on Enter and empties the box; Shift+Enter does not send", () => {
    const onSend = vi.fn();
    render(<Harness onSend={onSend} />);
    const box = type("  hello ");
    fireEvent.keyDown(box, { key: "Enter", shiftKey: true });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(box, { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("  hello ");
    expect(box.value).toBe("");
  });

  it("lets Escape cancel the reply first and stop the streaming reply only the second time", () => {
    const onStop = vi.fn();
    const onCancelReply = vi.fn();
    const { rerender } = render(
      <Composer recipient="the team" value="" onChange={() => {}} onSend={() => {}} streaming onStop={onStop} replyTo={{ name: "yourself", text: "q" }} onCancelReply={onCancelReply} />,
    );
    const box = screen.getByRole("textbox");
    fireEvent.keyDown(box, { key: "Escape" });
    expect(onCancelReply).toHaveBeenCalledTimes(1);
    expect(onStop).not.toHaveBeenCalled();
    rerender(<Composer recipient="the team" value="" onChange={() => {}} onSend={() => {}} streaming onStop={onStop} replyTo={null} onCancelReply={onCancelReply} />);
    fireEvent.keyDown(box, { key: "Escape" });
    expect(onStop).toHaveBeenCalledTimes(1);
  });

  it("stops on Escape elsewhere in the window, but not when a dialog took it", () => {
    const onStop = vi.fn();
    render(
      <>
        <div role="dialog">
          <button type="button">In a dialog</button>
        </div>
        <button type="button">Outside</button>
        <Composer recipient="the team" value="" onChange={() => {}} onSend={() => {}} streaming onStop={onStop} />
      </>,
    );
    fireEvent.keyDown(screen.getByRole("button", { name: "In a dialog" }), { key: "Escape" });
    expect(onStop).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole("button", { name: "Outside" }), { key: "Escape" });
    expect(onStop).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Stop reply" })).toBeTruthy();
  });

  const file = (status: ComposerFile["status"]): ComposerFile => ({ key: status, name: `${status}.txt`, size: 10, status, progress: 0.5 });
  it.each([
    ["blank text alone", "  ", [], false],
    ["a ready file alone", "", [file("ready")], true],
    ["text while a file uploads", "hi", [file("ready"), file("uploading")], false],
    ["text beside a failed file", "hi", [file("failed")], true],
  ])("%s can be sent: %s", (_name, text, files, expected) => {
    expect(canSend(text as string, files as ComposerFile[])).toBe(expected);
  });
});

describe("Escape goes to the topmost open thing, once", () => {
  it("closes the model menu without stopping the streaming reply", async () => {
    const { ModelPicker } = await import("./ModelPicker.js");
    const onStop = vi.fn();
    const catalog = { auto: { model: { name: "Fast" } }, models: [{ key: "m1", name: "Model one", provider_name: "Lab" }] };
    render(
      <Composer
        recipient="Otto"
        value=""
        onChange={() => {}}
        onSend={() => {}}
        streaming
        onStop={onStop}
        toolbarEnd={<ModelPicker value="auto" onChange={async () => {}} load={async () => catalog} />}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Model: Auto" }));
    const search = await screen.findByRole("searchbox", { name: "Search models" });
    fireEvent.keyDown(search, { key: "Escape" });
    expect(screen.queryByRole("menu", { name: "Models" })).toBeNull();
    expect(onStop).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onStop).toHaveBeenCalledTimes(1);
  });

  it("keeps the menu open with the error when the model cannot be changed", async () => {
    const { ModelPicker } = await import("./ModelPicker.js");
    const catalog = { auto: { model: { name: "Fast" } }, models: [{ key: "m1", name: "Model one", provider_name: "Lab" }] };
    render(<ModelPicker value="auto" onChange={() => Promise.reject(new Error("no"))} load={async () => catalog} />);
    fireEvent.click(screen.getByRole("button", { name: "Model: Auto" }));
    fireEvent.click(await screen.findByRole("menuitemradio", { name: /Model one/ }));
    expect(await screen.findByRole("alert")).toBeTruthy();
    expect(screen.getByRole("menu", { name: "Models" })).toBeTruthy();
  });
});

describe("pasting a picture outside a text field", () => {
  const fromShell = new File(["shell"], "shell.png", { type: "image/png" });
  const fromEvent = new File(["event"], "event.png", { type: "image/png" });

  async function paste({ shell, event }: { shell: File | null; event: File | null }) {
    const paste = await import("../../lib/desktop/paste.js");
    const read = vi.spyOn(paste, "readShellClipboardImage").mockResolvedValue(shell);
    const onAddFiles = vi.fn();
    render(<Harness onAddFiles={onAddFiles} />);
    fireEvent.keyDown(document.body, { key: "v", ctrlKey: true });
    if (event) {
      const pasted = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
      const items = [{ kind: "file", type: event.type, getAsFile: () => event }];
      Object.defineProperty(pasted, "clipboardData", { value: { files: [event], items, types: ["Files"], getData: () => "" } });
      document.body.dispatchEvent(pasted);
    }
    await new Promise((done) => setTimeout(done, 0));
    read.mockRestore();
    return onAddFiles.mock.calls.map((call) => (call[0] as File[]).map((file) => file.name));
  }

  it.each([
    ["the shell and the paste event both carry it", { shell: fromShell, event: fromEvent }, [["event.png"]]],
    ["only the shell reads it", { shell: fromShell, event: null }, [["shell.png"]]],
    ["only the paste event carries it", { shell: null, event: fromEvent }, [["event.png"]]],
  ])("attaches it once when %s", async (_name, sources, expected) => {
    expect(await paste(sources)).toEqual(expected);
  });
});
