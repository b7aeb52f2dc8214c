import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { startApiClient } from "./lib/api";
import { openInBrowser } from "./lib/desktop";
import { setLinkOpener } from "./ui/content";

// Resolving the environment throws on a bad build setting, so a misbuilt page never starts.
startApiClient();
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
