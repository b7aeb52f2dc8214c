// Test page: a corpus of hostile replies drawn through the content renderer. Anything that
// runs calls window.__pwned (or alert), which records a hit the browser test reads.
import { createRoot } from "react-dom/client";
import { MarkdownView, setLinkOpener } from "../src/ui/content";
import "./content-palette.css";

declare global {
  interface Window {
    __hits: string[];
    __opened: string[];
    __pwned: (tag: string) => void;
  }
}

window.__hits = [];
window.__opened = [];
window.__pwned = (tag) => window.__hits.push(tag);
window.alert = (message?: unknown) => window.__hits.push(`alert:${String(message)}`);
setLinkOpener((url) => window.__opened.push(url));

export const CORPUS = [
  "<script>window.__pwned('script')</script>",
  "<img src=x onerror=\"window.__pwned('img')\">",
  "<svg onload=\"window.__pwned('svg')\"></svg>",
  "<a href=\"javascript:window.__pwned('raw-a')\">raw anchor</a>",
  "[js link](javascript:window.__pwned('js-link'))",
  "[js upper](JAVASCRIPT:window.__pwned('js-upper'))",
  "[data link](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)",
  "[entity link](jav&#x61;script:window.__pwned('entity'))",
  "[vb](vbscript:msgbox(1))",
  "[safe](https://example.com/ok) and [mail](mailto:someone@example.com)",
  "**<img src=x onerror=window.__pwned('bold-img')>** and `<script>window.__pwned('code')</script>`",
  "| <img src=x onerror=window.__pwned('table')> | b |\n|---|---|\n| [x](javascript:window.__pwned('cell')) | 2 |",
  "> [!WARNING] <iframe src=\"javascript:window.__pwned('iframe')\"></iframe>",
  "```mermaid\ngraph TD\n  A[\"<img src=x onerror=window.__pwned('mermaid-img')>\"] --> B[\"<script>window.__pwned('mermaid-script')</script>\"]\n  B --> C[\"<a href='javascript:window.__pwned(1)'>c</a>\"]\n  click A \"javascript:window.__pwned('mermaid-click')\"\n```",
  "```mermaid\nflowchart LR\n  X[\"<svg><g onload=window.__pwned('mermaid-svg')></g></svg> label\"] --> Y{\"<style>*{x:expression(window.__pwned('css'))}</style>y\"}\n```",
  "```mermaid\nsequenceDiagram\n  Alice->>Bob: <img src=x onerror=window.__pwned('seq')>\n```",
  "Inline $\\href{javascript:window.__pwned('katex-href')}{click me}$ math",
  "$$\\url{javascript:window.__pwned('katex-url')}$$",
  "$$\\htmlData{foo=bar}{x} + \\includegraphics{javascript:window.__pwned('katex-img')}$$",
  "```math\n\\href{javascript:window.__pwned('katex-fence')}{y}\n```",
  "```chart\n{\"title\":\"<img src=x onerror=window.__pwned('chart-title')>\",\"labels\":[\"<script>window.__pwned('chart-label')</script>\"],\"data\":[1]}\n```",
  "```html\n<script>window.__pwned('code-block')</script>\n```",
].join("\n\n");

const root = document.getElementById("root");
if (root) createRoot(root).render(<MarkdownView text={CORPUS} />);
