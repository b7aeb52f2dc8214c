import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CodeInput } from "./CodeInput";
import { backspaceAt, insertIntoCell, normaliseCode } from "./codeInput";

afterEach(cleanup);

describe("code editing rules", () => {
  it.each([
    ["ab-12 cd 34", "AB12CD34"],
    ["abcdefghij", "ABCDEFGH"],
    ["ä ö !", ""],
  ])("normalises %j to %j", (text, code) => {
    expect(normaliseCode(text)).toBe(code);
  });

  it.each([
    ["", 0, "ab-12 cd 34", "", { value: "AB12CD34", focus: 7 }],
    ["", 0, "ABCDEFGHIJ", "", { value: "ABCDEFGH", focus: 7 }],
    ["AB", 5, "XYZ", "", { value: "ABXYZ", focus: 7 }],
    ["ABCDEFGH", 2, "xy", "", { value: "ABXYEFGH", focus: 4 }],
    ["ABC", 1, "Bq", "B", { value: "AQC", focus: 2 }],
    ["ABC", 3, "d", "", { value: "ABCD", focus: 4 }],
    ["ABC", 1, " - ", "B", null],
  ])("%j: cell %d gets %j", (value, index, text, previous, edit) => {
    expect(insertIntoCell(value, index, text, previous)).toEqual(edit);
  });

  it.each([
    ["", 0, null],
    ["AB", 2, { value: "A", focus: 1 }],
    ["ABC", 1, { value: "AC", focus: 1 }],
    ["ABCDEFGH", 7, { value: "ABCDEFG", focus: 7 }],
  ])("backspace in %j at cell %d", (value, index, edit) => {
    expect(backspaceAt(value, index)).toEqual(edit);
  });
});

function Harness({ onComplete, initial = "" }: { onComplete?: (code: string) => void; initial?: string }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <CodeInput value={value} onChange={setValue} {...(onComplete ? { onComplete } : {})} autoFocus />
      <output data-testid="value">{value}</output>
    </>
  );
}

const cell = (n: number) => screen.getByLabelText(`Character ${n} of 8`);

describe("CodeInput", () => {
  it("fills every cell from a pasted code and completes once", async () => {
    const onComplete = vi.fn();
    render(<Harness onComplete={onComplete} />);
    expect(document.activeElement).toBe(cell(1));
    fireEvent.paste(cell(1), { clipboardData: { getData: () => "ab-12 cd 34" } });
    expect(screen.getByTestId("value").textContent).toBe("AB12CD34");
    expect(document.activeElement).toBe(cell(8));
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(onComplete).toHaveBeenCalledWith("AB12CD34");
  });

  it("moves on as characters are typed and back on backspace", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.keyboard("a1");
    expect(screen.getByTestId("value").textContent).toBe("A1");
    expect(document.activeElement).toBe(cell(3));
    await user.keyboard("{Backspace}");
    expect(screen.getByTestId("value").textContent).toBe("A");
    expect(document.activeElement).toBe(cell(2));
  });

  it("does nothing on backspace in the first empty cell", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.keyboard("{Backspace}");
    expect(screen.getByTestId("value").textContent).toBe("");
    expect(document.activeElement).toBe(cell(1));
  });

  it("labels its cells and marks them invalid", () => {
    render(<CodeInput value="" onChange={() => undefined} invalid />);
    expect(cell(3).getAttribute("aria-invalid")).toBe("true");
    expect(cell(1).getAttribute("autocomplete")).toBe("one-time-code");
    expect(cell(2).getAttribute("autocomplete")).toBe("off");
  });
});
