// Test page: one reply holding every block kind, for screenshots in both themes
// (?theme=dark) and for checking that the engines load in a real browser.
import { createRoot } from "react-dom/client";
import { MarkdownView } from "../src/ui/content";
import "./content-palette.css";

if (new URLSearchParams(location.search).get("theme") === "dark") {
  document.documentElement.setAttribute("data-theme", "dark");
}

const REPLY = [
  "# Quarterly plan",
  "## Learn C#",
  "### Level three",
  "#### Level four",
  "A paragraph with **bold**, *italic*, `inline code`, a [link](https://example.com), a bare https://example.com/path. and math $e^{i\\pi} + 1 = 0$.",
  "Second line of the paragraph\nwith a line break.",
  "- First bullet\n- Second bullet\n  - Nested bullet\n- [x] Done task",
  "3. Third\n4. Fourth",
  "- [x] Shipped the parser\n- [ ] Write the release note",
  "> A quoted line\n> and another.",
  "> [!NOTE] A note callout.",
  "> [!TIP] A tip callout.",
  "> [!IMPORTANT] An important callout.",
  "> [!WARNING] A warning callout.",
  "> [!CAUTION] A caution callout.",
  "| Name | Count | Share |\n|:--|:--:|--:|\n| Apples | 12 | 40% |\n| Pears | 18 | 60% |",
  "```python main.py\ndef greet(name: str) -> str:\n    return f\"Hello, {name}\"\n```",
  "```diff\n--- a/app.ts\n+++ b/app.ts\n@@ -1,2 +1,2 @@\n-const a = 1;\n+const a = 2;\n unchanged\n```",
  "$$\n\\int_0^1 x^2 \\, dx = \\frac{1}{3}\n$$",
  "```mermaid\ngraph LR\n  A[Ask] --> B{Check}\n  B -->|yes| C[Answer]\n  B -->|no| D[Ask again]\n```",
  "```chart\n{\"type\":\"bar\",\"title\":\"Revenue\",\"unit\":\"$\",\"labels\":[\"Q1\",\"Q2\",\"Q3\",\"Q4\"],\"series\":[{\"name\":\"2025\",\"data\":[1200,1800,-300,2400]},{\"name\":\"2026\",\"data\":[1500,2100,900,3100]}]}\n```",
  "```chart\n{\"type\":\"area\",\"labels\":[\"Mon\",\"Tue\",\"Wed\",\"Thu\",\"Fri\"],\"data\":[3,5,null,4,6],\"title\":\"Visits\"}\n```",
  "```chart\n{\"type\":\"pie\",\"title\":\"Share\",\"unit\":\"%\",\"labels\":[\"A\",\"B\",\"C\"],\"data\":[50,30,20]}\n```",
  "```chart\n{\"type\":\"bar\",\"labels\":[]}\n```",
  "---",
  "Streaming paragraph",
].join("\n\n");

const root = document.getElementById("root");
if (root) createRoot(root).render(<MarkdownView text={REPLY} trailing={<span className="vesko-caret" />} />);
