import "./ui/theme/index.css";
import { startApiClient } from "./lib/api/client.js";
import { FloatingWindowButtons, LinkToast, UpdateBanner } from "./lib/desktop/index.js";
import { AppRoot } from "./screens/shell/AppRoot.js";

/**
 * The whole page: the current screen, the update banner, the link toast and, when no screen
 * shows its own, the window buttons. The main module starts the API client first; starting it
 * here as well (it starts once) keeps the root usable on its own.
 */
export function App() {
  startApiClient();
  return (
    <>
      <AppRoot />
      <UpdateBanner />
      <LinkToast />
      <FloatingWindowButtons />
    </>
  );
}
