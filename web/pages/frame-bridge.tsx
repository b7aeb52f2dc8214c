// The desktop bridge's parts on one page, for browser tests that inject a fake shell: the
// update banner, the link toast, the window buttons, the tray status and incoming links.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/ui/theme/tokens.css";
import {
  FloatingWindowButtons,
  LinkToast,
  listenForLinks,
  onBillingReturn,
  onIntegrationsLink,
  onMcpConnected,
  openInBrowser,
  trayStatusOf,
  UpdateBanner,
  useTrayStatus,
} from "../src/lib/desktop/index.js";

function Tray() {
  const [expressions, setExpressions] = useState<string[]>(["idle"]);
  useTrayStatus(trayStatusOf(expressions.map((expression) => ({ expression }))));
  return (
    <div>
      {["idle", "working", "needs-you", "stuck", "talking"].map((expression) => (
        <button key={expression} type="button" onClick={() => setExpressions([expression])}>
          bot {expression}
        </button>
      ))}
    </div>
  );
}

function Links() {
  const [log, setLog] = useState<string[]>([]);
  useEffect(() => {
    const add = (name: string) => (detail: unknown) => setLog((now) => [...now, `${name} ${JSON.stringify(detail)}`]);
    const stops = [onBillingReturn(add("billing")), onMcpConnected(add("mcp")), onIntegrationsLink(add("integrations")), listenForLinks()];
    return () => stops.forEach((stop) => stop());
  }, []);
  return (
    <ul aria-label="Incoming links">
      {log.map((line, index) => (
        <li key={index}>{line}</li>
      ))}
    </ul>
  );
}

function Page() {
  const [shown, setShown] = useState(true);
  return (
    <main>
      <button type="button" onClick={() => void openInBrowser("https://vesko.app/checkout")}>Open checkout</button>
      <button type="button" onClick={() => setShown((now) => !now)}>Toggle tray</button>
      {shown && <Tray />}
      <Links />
      <UpdateBanner />
      <LinkToast />
      <FloatingWindowButtons />
    </main>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Page />);
