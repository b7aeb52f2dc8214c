// Test page: replies whose diagrams, math and links point at a recording server (its origin in
// the `probe` query parameter). Drawing them and clicking every part may reach that server in
// no way: no image, style, font or link is fetched or followed; links go to the opener only.
import { createRoot } from "react-dom/client";
import { MarkdownView, setLinkOpener } from "../src/ui/content";
import "./content-palette.css";

declare global {
  interface Window {
    __opened: string[];
  }
}

const probe = new URLSearchParams(location.search).get("probe") ?? "http://127.0.0.1:9";
const at = (path: string) => `${probe}/${path}`;

window.__opened = [];
setLinkOpener((url) => window.__opened.push(url));

const REPLY = [
  `[reply link](${at("markdown-link")}) and ${at("bare-link")}`,
  "```mermaid\n" +
    `flowchart TD\n` +
    `  A["<img src='${at("label-img")}'> label"] --> B["<a href='${at("label-anchor")}'>anchor</a>"]\n` +
    `  B --> C["<span style='background:url(${at("label-style")})'>styled</span>"]\n` +
    `  C --> D["<svg><image href='${at("label-svg-image")}'/></svg><video poster='${at("label-poster")}'></video>"]\n` +
    `  click A href "${at("click-href")}" _blank\n` +
    `  click B "${at("click-plain")}"\n` +
    `  classDef remote fill:url(${at("classdef-fill")}),background-image:url(${at("classdef-bg")})\n` +
    `  class C remote\n` +
    `  style D background:url(${at("style-bg")}),mask:url(${at("style-mask")})\n` +
    "```",
  "```mermaid\n" + `flowchart LR\n  I@{ img: "${at("shape-img")}", label: "picture", pos: "t", w: 40, h: 40 }\n  I --> J\n` + "```",
  "```mermaid\n" +
    `%%{init: {"themeCSS": "@import url(${at("theme-import")}); .node rect { fill: url(${at("theme-fill")}) } @font-face { font-family: x; src: url(${at("theme-font")}) } .label { background: u\\\\72l(${at("theme-escaped")}) }"}}%%\n` +
    "flowchart LR\n  X --> Y\n" +
    "```",
  "```mermaid\n" +
    "sequenceDiagram\n" +
    `  participant Alice\n  participant Bob\n` +
    `  links Alice: {"Home": "${at("sequence-link")}"}\n` +
    `  link Bob: Wiki @ ${at("sequence-link-2")}\n` +
    `  Alice->>Bob: <img src="${at("sequence-img")}"> hello\n` +
    "```",
  "```mermaid\n" +
    "classDiagram\n  class Shape\n" +
    `  link Shape "${at("class-link")}" "tooltip"\n` +
    "```",
  `$$\\includegraphics{${at("math-graphics")}} + \\href{${at("math-href")}}{x} + \\url{${at("math-url")}}$$`,
].join("\n\n");

const root = document.getElementById("root");
if (root) createRoot(root).render(<MarkdownView text={REPLY} />);
