// Brand marks of the outside apps and services the page names, and the lookup by app name.

export interface LogoPath {
  fill: string;
  d: string;
}

export interface AppLogo {
  title: string;
  viewBox: string;
  paths: LogoPath[];
}

// A rounded tile in the brand's colour stands for each mark.
const TILE = "M6,2H18A4,4 0 0 1 22,6V18A4,4 0 0 1 18,22H6A4,4 0 0 1 2,18V6A4,4 0 0 1 6,2Z";

const brands: Array<[key: string, title: string, colour: string]> = [
  ["airtable", "Airtable", "#18BFFF"],
  ["anthropic", "Anthropic", "#191919"],
  ["asana", "Asana", "#F06A6A"],
  ["atlassian", "Atlassian", "#0052CC"],
  ["basecamp", "Basecamp", "#1D2D35"],
  ["bitbucket", "Bitbucket", "#0052CC"],
  ["box", "Box", "#0061D5"],
  ["calendly", "Calendly", "#006BFF"],
  ["clickup", "ClickUp", "#7B68EE"],
  ["cloudflare", "Cloudflare", "#F38020"],
  ["coda", "Coda", "#F46A54"],
  ["confluence", "Confluence", "#172B4D"],
  ["datadog", "Datadog", "#632CA6"],
  ["discord", "Discord", "#5865F2"],
  ["docker", "Docker", "#2496ED"],
  ["dropbox", "Dropbox", "#0061FF"],
  ["evernote", "Evernote", "#00A82D"],
  ["figma", "Figma", "#F24E1E"],
  ["framer", "Framer", "#0055FF"],
  ["github", "GitHub", "#181717"],
  ["gitlab", "GitLab", "#FC6D26"],
  ["gmail", "Gmail", "#EA4335"],
  ["googlecalendar", "Google Calendar", "#4285F4"],
  ["googledocs", "Google Docs", "#4285F4"],
  ["googledrive", "Google Drive", "#4285F4"],
  ["googlemeet", "Google Meet", "#00897B"],
  ["googlesheets", "Google Sheets", "#34A853"],
  ["googleslides", "Google Slides", "#FBBC04"],
  ["grafana", "Grafana", "#F46800"],
  ["hubspot", "HubSpot", "#FF7A59"],
  ["huggingface", "Hugging Face", "#FFD21E"],
  ["intercom", "Intercom", "#1F8DED"],
  ["jira", "Jira", "#0052CC"],
  ["kubernetes", "Kubernetes", "#326CE5"],
  ["linear", "Linear", "#5E6AD2"],
  ["loom", "Loom", "#625DF5"],
  ["mailchimp", "Mailchimp", "#FFE01B"],
  ["make", "Make", "#6D00CC"],
  ["miro", "Miro", "#050038"],
  ["mongodb", "MongoDB", "#47A248"],
  ["n8n", "n8n", "#EA4B71"],
  ["neon", "Neon", "#00E599"],
  ["netlify", "Netlify", "#00C7B7"],
  ["notion", "Notion", "#000000"],
  ["obsidian", "Obsidian", "#7C3AED"],
  ["paypal", "PayPal", "#003087"],
  ["perplexity", "Perplexity", "#1FB8CD"],
  ["postgresql", "PostgreSQL", "#4169E1"],
  ["postman", "Postman", "#FF6C37"],
  ["quickbooks", "QuickBooks", "#2CA01C"],
  ["razorpay", "Razorpay", "#0C2451"],
  ["reddit", "Reddit", "#FF4500"],
  ["redis", "Redis", "#DC382D"],
  ["sentry", "Sentry", "#362D59"],
  ["shopify", "Shopify", "#7AB55C"],
  ["slack", "Slack", "#E01E5A"],
  ["square", "Square", "#3E4348"],
  ["stripe", "Stripe", "#635BFF"],
  ["supabase", "Supabase", "#3FCF8E"],
  ["telegram", "Telegram", "#26A5E4"],
  ["todoist", "Todoist", "#E44332"],
  ["trello", "Trello", "#0052CC"],
  ["typeform", "Typeform", "#262627"],
  ["vercel", "Vercel", "#000000"],
  ["webflow", "Webflow", "#146EF5"],
  ["whatsapp", "WhatsApp", "#25D366"],
  ["wise", "Wise", "#9FE870"],
  ["wix", "Wix", "#0C6EFC"],
  ["woocommerce", "WooCommerce", "#96588A"],
  ["wordpress", "WordPress", "#21759B"],
  ["x", "X", "#000000"],
  ["xero", "Xero", "#13B5EA"],
  ["youtube", "YouTube", "#FF0000"],
  ["zapier", "Zapier", "#FF4F00"],
  ["zendesk", "Zendesk", "#03363D"],
  ["zoom", "Zoom", "#0B5CFF"],
];

const slack: AppLogo = {
  title: "Slack",
  viewBox: "0 0 122.8 122.8",
  paths: [
    { fill: "#E01E5A", d: "M12,70A12,12 0 0 1 36,70V110A12,12 0 0 1 12,110Z" },
    { fill: "#36C5F0", d: "M12,52A12,12 0 0 1 12,28H52A12,12 0 0 1 52,52Z" },
    { fill: "#2EB67D", d: "M87,12A12,12 0 0 1 111,12V52A12,12 0 0 1 87,52Z" },
    { fill: "#ECB22E", d: "M70,111A12,12 0 0 1 70,87H110A12,12 0 0 1 110,111Z" },
  ],
};

export const AppLogos: Readonly<Record<string, AppLogo>> = Object.fromEntries(
  brands.map(([key, title, fill]) => [
    key,
    key === "slack" ? slack : { title, viewBox: "0 0 24 24", paths: [{ fill, d: TILE }] },
  ]),
);

export const logoAliases: Readonly<Record<string, string>> = {
  gcal: "googlecalendar",
  gdrive: "googledrive",
  gdocs: "googledocs",
  gsheets: "googlesheets",
  gslides: "googleslides",
  gmeet: "googlemeet",
  postgres: "postgresql",
  twitter: "x",
};

const logoKeys = Object.keys(AppLogos);
/** Keys shorter than this match only a whole name. */
const PREFIX_MIN = 5;

function normalise(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]/g, "");
}

/** The name's word-boundary prefixes, joined as keys are: "Notion Calendar" gives notion, notioncalendar. */
function wordPrefixes(name: string): string[] {
  const words = name.toLowerCase().split(/[^a-z0-9]+/).filter(Boolean);
  const prefixes: string[] = [];
  let joined = "";
  for (const word of words) {
    joined += word;
    prefixes.push(joined);
  }
  return prefixes;
}

/**
 * The logo for an app given one or more of its names (its key, its display name). A whole name (or
 * its alias) wins; otherwise the longest key of five or more letters that the name begins with
 * wins, where the key must end at a word break of the name, so "Squarespace" is not "Square".
 */
export function findAppLogo(...names: Array<string | null | undefined>): AppLogo | undefined {
  const given = names.filter((name): name is string => typeof name === "string" && normalise(name) !== "");
  for (const name of given) {
    const key = normalise(name);
    const entry = AppLogos[logoAliases[key] ?? key];
    if (entry) return entry;
  }
  let best: string | undefined;
  for (const name of given) {
    const prefixes = new Set(wordPrefixes(name));
    for (const key of logoKeys) {
      if (key.length < PREFIX_MIN || !prefixes.has(key)) continue;
      if (!best || key.length > best.length) best = key;
    }
  }
  return best ? AppLogos[best] : undefined;
}
