import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { buildSettings, LoginStorage, startApiClient } from "./lib/api";
import { createShellLoginStorage, isInShell, openInBrowser } from "./lib/desktop";
import { setLinkOpener } from "./ui/content";

// Resolving the environment throws on a bad build setting, so a misbuilt page never starts.
// Inside the desktop program the login is kept in the desktop's secret store where one answers.
startApiClient(buildSettings(), { storage: isInShell() ? createShellLoginStorage() : LoginStorage });
// Links in bot replies and pages open in the user's browser, never inside the window.
setLinkOpener((url) => void openInBrowser(url));

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
