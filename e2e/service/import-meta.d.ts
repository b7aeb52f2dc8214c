// The web client's modules read Vite's build settings from `import.meta.env`; under Node it is
// absent, which they handle. This tells the type checker it may be.
interface ImportMeta {
  readonly env?: Record<string, string | undefined>;
}
