import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { API_PATHS, apiClient, buildSettings, LoginStorage, renewStoredLogin, startApiClient } from "./lib/api";
import { createShellLoginStorage, isInShell, openInBrowser } from "./lib/desktop";
import { setLinkOpener } from "./ui/content";

// Resolving the environment throws on a bad build setting, so a misbuilt page never starts.
// Inside the desktop program the login is kept in the desktop's secret store where one answers;
// one moved there from local storage is refreshed first, so the copy left on disk is dead.
const renew = (text: string) =>
  renewStoredLogin(text, (refresh_token) => apiClient().publicApi.post(API_PATHS.authRefresh, { refresh_token }));
startApiClient(buildSettings(), { storage: isInShell() ? createShellLoginStorage({ renew }) : LoginStorage });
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
