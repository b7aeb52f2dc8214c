// The design-token record. The style sheet's --vesko-* properties carry the same values; screens
// use the properties, and code that must build colours itself (diagram themes) reads this record.

const light = {
  bg: "#FAFAF8",
  surface: "#FFFFFF",
  fill: "#F1F0EC",
  line: "#E6E4DF",
  icon: "#8D8B85",
  text: "#0B0B0C",
  "text-2": "#5E5D59",
  "text-3": "#6B6A65",
  primary: "#0B0B0C",
  "on-primary": "#FAFAF8",
} as const;

const dark = {
  bg: "#12110F",
  surface: "#1A1917",
  fill: "#23211E",
  line: "#302D29",
  text: "#F5F2EC",
  "text-2": "#AAA49A",
  "text-3": "#857F75",
  primary: "#F5F2EC",
  "on-primary": "#12110F",
} as const;

export type CrewColourId = "ink" | "tangerine" | "cobalt" | "plum" | "teal" | "saffron" | "moss" | "rose";

export const DesignTokens = {
  name: "Vesko Intelligence",
  version: "2.0.0",
  color: {
    light,
    dark,
    status: {
      working: { dark: "#3DD68C", light: "#18794E", "tint-light": "#E9F6EE", "tint-dark": "#17291F" },
      "needs-you": { dark: "#FFB224", light: "#AB6400", "tint-light": "#FFF4DF", "tint-dark": "#2B2111" },
      stuck: { dark: "#FF6369", light: "#CE2C31", "tint-light": "#FDECEC", "tint-dark": "#2E1415" },
      done: { note: "No color. A check in text-2." },
    },
    crew: {
      ink: { value: "#1B1B1E", "on-dark": "#302D29", eyes: "#FFFFFF", role: "chief" },
      tangerine: { value: "#F26B3A", eyes: "#FFFFFF", role: "sales" },
      cobalt: { value: "#3E63DD", eyes: "#FFFFFF", role: "inbox" },
      plum: { value: "#8E4EC6", eyes: "#FFFFFF", role: "account" },
      teal: { value: "#12A594", eyes: "#FFFFFF", role: "talent" },
      saffron: { value: "#F5B638", eyes: "#1B1B1E", role: "expense" },
      moss: { value: "#46A758", eyes: "#FFFFFF", role: "research" },
      rose: { value: "#E54666", eyes: "#FFFFFF", role: "dataops" },
    } satisfies Record<CrewColourId, { value: string; eyes: string; role: string; "on-dark"?: string }>,
  },
  font: {
    sans: "'Instrument Sans', -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif",
    mono: "'Geist Mono', ui-monospace, 'SF Mono', Menlo, monospace",
    "google-fonts":
      "https://fonts.googleapis.com/css2?family=Instrument+Sans:wght@400;500;600&family=Geist+Mono:wght@400;500&display=swap",
    scale: {
      display: { size: 104, line: 104, weight: 500, tracking: "-0.045em" },
      h1: { size: 64, line: 66, weight: 500, tracking: "-0.04em" },
      h2: { size: 44, line: 52, weight: 500, tracking: "-0.03em" },
      h3: { size: 28, line: 34, weight: 500, tracking: "-0.02em" },
      title: { size: 17, line: 24, weight: 500, tracking: "-0.01em" },
      lead: { size: 19, line: 30, weight: 400, tracking: "0" },
      body: { size: 15, line: 23, weight: 400, tracking: "0" },
      small: { size: 13, line: 18, weight: 400, tracking: "0" },
      mono: { size: 12, line: 18, weight: 400, family: "mono" },
    },
    mobile: { display: 44, h1: 34, h2: 26, title: 17, body: 16, small: 13 },
    wordmark: { text: "vesko", weight: 600, tracking: "-0.045em", case: "lowercase" },
  },
  radius: { sm: 8, md: 12, lg: 16, xl: 20, "2xl": 28, pill: 999, "app-icon": "22.5%" },
  space: [4, 8, 12, 16, 24, 32, 48, 96],
  size: { button: 40, "button-mobile": 52, input: 44, avatar: [16, 24, 32, 48, 88] },
  shadow: { none: "none", menu: "0 8px 24px -12px rgba(0,0,0,0.18), 0 0 0 1px rgba(0,0,0,0.04)" },
  motion: { fast: "150ms", base: "250ms", ease: "cubic-bezier(0.2, 0.7, 0.2, 1)" },
  icon: { library: "lucide", size: 20, stroke: 1.5 },
} as const;

/** True when the page shows the dark palette (the root carries data-theme="dark"). */
export function isDarkTheme(doc: Document = document): boolean {
  return doc.documentElement.getAttribute("data-theme") === "dark";
}
