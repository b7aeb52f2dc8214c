import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { parseMarkdown, type MarkdownBlock } from "../../lib/markdown";
import { CHART_FAILED } from "./ChartBlock";
import { DIAGRAM_FAILED } from "./DiagramBlock";
import {
  BlockView,
  CodeBlock,
  CopyButton,
  InlineView,
  loadOnce,
  MarkdownView,
  MathBlock,
  setLinkOpener,
} from "./index";

// The engines are replaced by stand-ins whose output carries the payloads a hostile bot could
// smuggle through them; the views must insert only what the sanitiser leaves.
const mermaidMock = vi.hoisted(() => ({
  initialize: vi.fn(),
  parse: vi.fn(async (text: string) => {
    if (text.includes("syntax error")) throw new Error("Parse error");
    return true;
  }),
  render: vi.fn(async (id: string) => ({
    svg:
      `<svg id="${id}" xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=1">` +
      `<script>window.__pwned=1</script><g onclick="window.__pwned=1"><text>A → B</text></g>` +
      `<a href="javascript:window.__pwned=1"><text>link</text></a></svg>`,
  })),
}));
vi.mock("mermaid", () => ({ default: mermaidMock }));
vi.mock("katex", () => ({
  default: {
    renderToString: (tex: string) =>
      `<span class="katex"><img src="x" onerror="window.__pwned=1"><span class="tex">${tex}</span></span>`,
  },
}));
vi.mock("katex/dist/katex.min.css", () => ({}));

afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute("data-theme");
});

const first = (text: string): MarkdownBlock => parseMarkdown(text)[0]!;

describe("loadOnce", () => {
  it("shares one load and forgets a rejected import so the next call retries", async () => {
    let calls = 0;
    const missing = ["no-such", "engine.js"].join("-");
    const load = loadOnce(async () => {
      calls++;
      if (calls === 1) return import(/* @vite-ignore */ missing);
      return "engine";
    });
    const a = load();
    const b = load();
    expect(a).toBe(b);
    await expect(a).rejects.toBeTruthy();
    await expect(load()).resolves.toBe("engine");
    await expect(load()).resolves.toBe("engine");
    expect(calls).toBe(2);
  });

  it("forgets a loader that throws before returning a promise", async () => {
    let calls = 0;
    const load = loadOnce<number>(() => {
      calls++;
      if (calls === 1) throw new Error("boom");
      return Promise.resolve(calls);
    });
    await expect(load()).rejects.toThrow("boom");
    await expect(load()).resolves.toBe(2);
  });
});

describe("links", () => {
  it.each([
    ["javascript:alert(1)"],
    ["data:text/html,<script>alert(1)</script>"],
    ["vbscript:msgbox"],
    ["JaVaScRiPt:alert(1)"],
  ])("a %s link renders as text, never as an anchor", (href) => {
    const { container } = render(<InlineView parts={[{ type: "link", text: "click", href }]} />);
    expect(container.querySelector("a")).toBeNull();
    expect(container.textContent).toBe("click");
  });

  it("a markdown javascript: link shows only its label", () => {
    const { container } = render(<BlockView block={first("[x](javascript:alert(1))")} />);
    expect(container.querySelector("a")).toBeNull();
  });

  it("a click never navigates and opens the address in the browser", () => {
    const opened: string[] = [];
    setLinkOpener((url) => opened.push(url));
    render(<BlockView block={first("see [docs](https://example.com/d) and mailto [me](mailto:a@b.c)")} />);
    const link = screen.getByRole("link", { name: "docs" });
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    fireEvent.click(screen.getByRole("link", { name: "me" }));
    // The middle button opens the link in the browser too, never in the page.
    const middle = new MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 });
    link.dispatchEvent(middle);
    expect(middle.defaultPrevented).toBe(true);
    expect(opened).toEqual(["https://example.com/d", "mailto:a@b.c", "https://example.com/d"]);
  });
});

describe("diagram and math sanitising", () => {
  it("removes scripts, handlers and script addresses from diagram SVG", async () => {
    const { container } = render(<BlockView block={first("```mermaid\ngraph TD; A-->B\n```")} />);
    await screen.findByRole("img", { name: "Diagram" });
    const html = container.innerHTML;
    expect(container.querySelector("script")).toBeNull();
    expect(html).not.toMatch(/onload|onclick|javascript:/i);
    expect(container.querySelector(".vesko-diagram svg")).not.toBeNull();
    expect(mermaidMock.initialize).toHaveBeenCalledWith(expect.objectContaining({ securityLevel: "strict", startOnLoad: false }));
  });

  it("removes an img onerror from math markup; TeX shows as code until the engine loads", async () => {
    const { container } = render(<MathBlock tex="x^2" />);
    expect(container.querySelector("code")?.textContent).toBe("x^2");
    await waitFor(() => expect(container.querySelector(".vesko-math")).not.toBeNull());
    expect(container.innerHTML).not.toMatch(/onerror/i);
    expect(container.querySelector(".tex")?.textContent).toBe("x^2");
  });

  it("a diagram that does not parse shows its source and the sentence, with no full-screen button", async () => {
    render(<BlockView block={first("```mermaid\nsyntax error\n```")} />);
    await screen.findByText(DIAGRAM_FAILED);
    expect(screen.getByText("syntax error")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Open full screen" })).toBeNull();
  });

  it("an open diagram fence shows its source without Drawing… while streaming", () => {
    render(<BlockView block={first("```mermaid\ngraph TD")} trailing={<span>▍</span>} />);
    expect(screen.queryByText("Drawing…")).toBeNull();
    expect(mermaidMock.render).not.toHaveBeenCalledWith(expect.anything(), "graph TD");
  });

  it("an open diagram fence of a finished reply is drawn", async () => {
    render(<MarkdownView text={"```mermaid\ngraph TD; P-->Q"} />);
    await screen.findByRole("img", { name: "Diagram" });
  });

  it("full screen opens from the diagram, takes the focus and closes on Escape", async () => {
    render(<BlockView block={first("```mermaid\ngraph TD; M-->N\n```")} />);
    fireEvent.click(await screen.findByRole("button", { name: "Diagram, open full screen" }));
    const dialog = screen.getByRole("dialog", { name: "Diagram" });
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show code" }));
    expect(screen.getByText("graph TD; M-->N")).toBeTruthy();
  });

  it("sets the engine up again when the theme changes", async () => {
    mermaidMock.initialize.mockClear();
    document.documentElement.setAttribute("data-theme", "dark");
    render(<BlockView block={first("```mermaid\ngraph LR; X-->Y\n```")} />);
    await screen.findByRole("img", { name: "Diagram" });
    expect(mermaidMock.initialize).toHaveBeenCalledWith(
      expect.objectContaining({ themeVariables: expect.objectContaining({ darkMode: true, background: "#12110f" }) }),
    );
  });
});

describe("chart fences", () => {
  const valid = '```chart\n{"title":"Sales","labels":["a","b"],"data":[1,2]}';

  it("shows the placeholder while the reply streams, even once the chart code is there", async () => {
    // The chart code loads on the first chart; with it loaded, a streaming fence still waits.
    const drawn = render(<BlockView block={first(valid)} />);
    await screen.findByRole("img", { name: /^Bar chart: Sales\./ });
    drawn.unmount();
    render(<BlockView block={first(valid)} trailing={<span>▍</span>} />);
    expect(screen.getByText("Drawing the chart…")).toBeTruthy();
    expect(screen.queryByRole("img")).toBeNull();
  });

  it("an open fence of a finished reply is drawn as a finished chart", async () => {
    render(<BlockView block={first(valid)} />);
    expect(await screen.findByRole("img", { name: /^Bar chart: Sales\./ })).toBeTruthy();
    expect(screen.queryByText("Drawing the chart…")).toBeNull();
  });

  it("an invalid open fence of a finished reply shows its JSON with the sentence", () => {
    render(<MarkdownView text={'```chart\n{"labels":[1'} />);
    expect(screen.getByText(CHART_FAILED)).toBeTruthy();
    expect(screen.getByText("JSON")).toBeTruthy();
  });

  it("data view and legend", () => {
    render(<BlockView block={first('```chart\n{"labels":["a"],"series":[{"name":"x","data":[1]},{"name":"y","data":[null]}]}\n```')} />);
    expect(screen.getByRole("list", { name: "Legend" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show data" }));
    expect(screen.getByRole("columnheader", { name: "y" })).toBeTruthy();
    expect(screen.getByRole("cell", { name: "–" })).toBeTruthy();
  });

  it("points only on the hovered position past 24 labels", () => {
    const spec = (n: number) =>
      `\`\`\`chart\n${JSON.stringify({ type: "line", labels: Array.from({ length: n }, (_, i) => `${i}`), data: Array(n).fill(1) })}\n\`\`\``;
    const { container, unmount } = render(<BlockView block={first(spec(24))} />);
    expect(container.querySelectorAll("circle")).toHaveLength(24);
    unmount();
    const many = render(<BlockView block={first(spec(30))} />);
    expect(many.container.querySelectorAll("circle")).toHaveLength(0);
    fireEvent.mouseEnter(many.container.querySelector('[data-chart-position="3"]')!);
    expect(many.container.querySelectorAll("circle")).toHaveLength(1);
  });
});

describe("code blocks", () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i}`).join("\n");

  it.each([
    [20, false],
    [21, true],
  ])("%i lines collapsed: %s", (n, collapsed) => {
    render(<CodeBlock language="txt" text={lines(n)} />);
    expect(screen.queryByRole("button", { name: `Show all ${n} lines` }) !== null).toBe(collapsed);
  });

  it("a streaming block never collapses, and toggles Show less", () => {
    const { rerender } = render(<CodeBlock language="" text={lines(30)} trailing={<span />} />);
    expect(screen.queryByRole("button", { name: /Show all/ })).toBeNull();
    rerender(<CodeBlock language="" text={lines(30)} />);
    fireEvent.click(screen.getByRole("button", { name: "Show all 30 lines" }));
    expect(screen.getByRole("button", { name: "Show less" })).toBeTruthy();
  });

  it("diff counts skip file header lines", () => {
    render(<CodeBlock language="Diff" text={"--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new\n same"} />);
    expect(screen.getByText("+1")).toBeTruthy();
    expect(screen.getByText("−1")).toBeTruthy();
    expect(screen.getByText("Diff")).toBeTruthy();
  });

  it("labels at once, highlights later, and keeps the highlighted start while text grows", async () => {
    const { container, rerender } = render(<CodeBlock language="py" text="x = 1" trailing={<span />} />);
    expect(screen.getByText("Python")).toBeTruthy();
    await waitFor(() => expect(container.querySelector("code span[style]")).not.toBeNull(), { timeout: 10_000 });
    rerender(<CodeBlock language="py" text={"x = 1\ny = 2"} trailing={<span />} />);
    // The old highlight still covers the start; the new line is plain text until highlighted.
    expect(container.querySelector("code span[style]")).not.toBeNull();
    expect(container.querySelector("code")?.textContent).toBe("x = 1\ny = 2");
  }, 15_000);
});

describe("blocks", () => {
  it("a task list has no markers, accessible boxes and struck-through done text", () => {
    const { container } = render(<BlockView block={first("- [x] shipped\n- [ ] next")} />);
    expect(container.querySelector(".vesko-task-list")).not.toBeNull();
    expect(screen.getByRole("img", { name: "Done" })).toBeTruthy();
    expect(screen.getByRole("img", { name: "Not done" })).toBeTruthy();
    expect(screen.getByText("shipped").closest(".vesko-task-done")).not.toBeNull();
  });

  it("a table without rows puts the caret after the table", () => {
    const { container } = render(<BlockView block={first("| a | b |\n|---|---|")} trailing={<i data-caret />} />);
    const caret = container.querySelector("[data-caret]")!;
    expect(caret.closest("table")).toBeNull();
  });

  it("the caret goes after the last nested item", () => {
    const { container } = render(<BlockView block={first("- a\n  - b")} trailing={<i data-caret />} />);
    expect(container.querySelector("[data-caret]")!.closest("ul ul")).not.toBeNull();
  });

  it.each([
    ["note", "Note"],
    ["TIP", "Tip"],
    ["important", "Important"],
    ["warning", "Warning"],
    ["caution", "Caution"],
  ])("callout %s is an aside titled %s", (kind, title) => {
    render(<BlockView block={first(`> [!${kind}] body`)} />);
    expect(screen.getByRole("complementary", { name: title })).toBeTruthy();
  });

  it("headings map to document levels", () => {
    const { container } = render(<MarkdownView text={"# a\n\n## b\n\n#### c"} />);
    expect([...container.querySelectorAll("[data-level]")].map((h) => `${h.tagName}:${h.getAttribute("data-level")}`))
      .toEqual(["H3:1", "H4:2", "H5:4"]);
  });

  it("bot HTML is shown as text", () => {
    const { container } = render(<MarkdownView text={'<script>window.__pwned=1</script> <img src=x onerror="x()">'} />);
    expect(container.querySelector("script, img")).toBeNull();
    expect(container.textContent).toContain("<script>");
  });
});

describe("CopyButton", () => {
  it("shows Copied for 1.6 s after a successful copy; a failed copy changes nothing", async () => {
    vi.useFakeTimers();
    try {
      const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("denied"));
      Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
      render(<CopyButton text="abc" what="diagram" />);
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Copy diagram" }));
      });
      expect(writeText).toHaveBeenCalledWith("abc");
      expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
      await act(async () => {
        vi.advanceTimersByTime(1600);
      });
      expect(screen.getByRole("button", { name: "Copy diagram" })).toBeTruthy();
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Copy diagram" }));
      });
      expect(screen.getByRole("button", { name: "Copy diagram" })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});
