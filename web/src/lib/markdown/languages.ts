// Code fence words: which highlighter grammar colours them and what the caption calls them.

export const GRAMMARS = [
  "bash", "c", "cpp", "csharp", "css", "dart", "docker", "go", "graphql", "html", "java",
  "javascript", "json", "jsx", "kotlin", "lua", "makefile", "markdown", "php", "python", "ruby",
  "rust", "scss", "sql", "swift", "toml", "tsx", "typescript", "xml", "yaml",
] as const;

export type Grammar = (typeof GRAMMARS)[number];

const GRAMMAR_SET: ReadonlySet<string> = new Set(GRAMMARS);

const ALIASES: Readonly<Record<string, Grammar>> = {
  golang: "go",
  js: "javascript", mjs: "javascript", cjs: "javascript", node: "javascript",
  ts: "typescript",
  py: "python", python3: "python",
  sh: "bash", shell: "bash", zsh: "bash", console: "bash", shellscript: "bash",
  yml: "yaml", rs: "rust", kt: "kotlin", rb: "ruby",
  cs: "csharp", "c#": "csharp", "c++": "cpp",
  md: "markdown", dockerfile: "docker", make: "makefile", gql: "graphql",
  svg: "xml", htm: "html",
  postgres: "sql", postgresql: "sql", mysql: "sql",
};

const LABELS: Readonly<Record<string, string>> = {
  "": "Code", text: "Code", plaintext: "Code", txt: "Code",
  js: "JavaScript", javascript: "JavaScript", jsx: "JSX",
  ts: "TypeScript", typescript: "TypeScript", tsx: "TSX",
  py: "Python", python: "Python", go: "Go", golang: "Go", rs: "Rust", rust: "Rust",
  java: "Java", kt: "Kotlin", kotlin: "Kotlin", swift: "Swift", dart: "Dart",
  rb: "Ruby", ruby: "Ruby", php: "PHP", c: "C", cpp: "C++", "c++": "C++",
  cs: "C#", csharp: "C#", sh: "Shell", zsh: "Shell", shell: "Shell", bash: "Bash",
  console: "Terminal", sql: "SQL", json: "JSON", yaml: "YAML", yml: "YAML", toml: "TOML",
  html: "HTML", css: "CSS", scss: "SCSS", xml: "XML", md: "Markdown", markdown: "Markdown",
  dockerfile: "Dockerfile", docker: "Dockerfile", graphql: "GraphQL", lua: "Lua",
  makefile: "Makefile", diff: "Diff", patch: "Diff", mermaid: "Diagram", chart: "Chart",
};

function normalise(word: string): string {
  return word.trim().toLowerCase();
}

/** The grammar that highlights a fence word, or undefined for no highlighting. */
export function highlighterLanguage(word: string): Grammar | undefined {
  const w = normalise(word);
  if (GRAMMAR_SET.has(w)) return w as Grammar;
  return Object.hasOwn(ALIASES, w) ? ALIASES[w] : undefined;
}

/** The caption of a code block: a known name, else the word itself in lower case. */
export function languageLabel(word: string): string {
  const w = normalise(word);
  return Object.hasOwn(LABELS, w) ? LABELS[w]! : w;
}
