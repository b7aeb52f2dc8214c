import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { applyPanelWidth } from "./panelLayout";
import { PanelLayout, ResizablePanel, usePanelLayout } from "./panels";
import { placeTooltip } from "./Tooltip";

afterEach(cleanup);

describe("applyPanelWidth", () => {
  it.each([
    ["settings", 139, { collapsed: true }],
    ["settings", 140, { collapsed: false, width: 200 }],
    ["settings", 150, { collapsed: false, width: 200 }],
    ["settings", 300, { collapsed: false, width: 300 }],
    ["settings", 999, { collapsed: false, width: 380 }],
    ["approvals", 199, { collapsed: true }],
    ["approvals", 250, { collapsed: false, width: 300 }],
    ["marketplace", 129, { collapsed: true }],
    ["marketplace", 130, { collapsed: false, width: 180 }],
  ] as const)("%s at %d px", (section, width, result) => {
    expect(applyPanelWidth(section, width)).toEqual(result);
  });
});

function SettingsColumn() {
  const column = usePanelLayout("settings", 240);
  return (
    <div data-testid="row" style={{ display: "flex" }}>
      <ResizablePanel side="left" label="Settings tabs" width={column.width} onWidthChange={column.onWidthChange} resizable={column.resizable}>
        <span data-testid="state">{column.collapsed ? "collapsed" : "open"}</span>
      </ResizablePanel>
    </div>
  );
}

function drag(toX: number) {
  const handle = screen.getByRole("separator");
  fireEvent.mouseDown(handle, { button: 0, clientX: 240 });
  act(() => {
    window.dispatchEvent(new MouseEvent("mousemove", { clientX: toX }));
    window.dispatchEvent(new MouseEvent("mouseup"));
  });
}

describe("resizable settings column", () => {
  it("collapses to 68 px below 140 px and opens at 200 px when dragged out to 150 px", () => {
    render(
      <PanelLayout>
        <SettingsColumn />
      </PanelLayout>,
    );
    const panel = screen.getByLabelText("Settings tabs");
    expect(panel.style.width).toBe("240px");
    drag(120);
    expect(screen.getByTestId("state").textContent).toBe("collapsed");
    expect(panel.style.width).toBe("68px");
    drag(150);
    expect(screen.getByTestId("state").textContent).toBe("open");
    expect(panel.style.width).toBe("200px");
    drag(900);
    expect(panel.style.width).toBe("380px");
    expect(document.body.style.cursor).toBe("");
  });

  it("keeps its fallback width and cannot collapse outside the layout", () => {
    render(<SettingsColumn />);
    expect(screen.getByLabelText("Settings tabs").style.width).toBe("240px");
    expect(screen.queryByRole("separator")).toBeNull();
  });

  it("keeps its own width when uncontrolled", () => {
    render(
      <div>
        <ResizablePanel side="left" label="Own" width={200} resizable={{ min: 100, max: 300 }} />
      </div>,
    );
    drag(50);
    expect(screen.getByLabelText("Own").style.width).toBe("100px");
  });
});

describe("placeTooltip", () => {
  const view = { width: 800, height: 600 };
  const tip = { width: 120, height: 26 };
  it.each([
    ["beside a rail button", { left: 10, right: 50, top: 100, bottom: 140 }, { left: 60, top: 107 }],
    ["at the right edge it goes to the left", { left: 700, right: 760, top: 100, bottom: 140 }, { left: 570, top: 107 }],
    ["near the top it stays inside", { left: 10, right: 50, top: 0, bottom: 10 }, { left: 60, top: 8 }],
    ["near the bottom it stays inside", { left: 10, right: 50, top: 590, bottom: 600 }, { left: 60, top: 566 }],
    ["a wide anchor slides it back inside", { left: 0, right: 790, top: 100, bottom: 140 }, { left: 672, top: 107 }],
  ])("%s", (_name, anchor, place) => {
    expect(placeTooltip(anchor, tip, view)).toEqual(place);
  });
});
