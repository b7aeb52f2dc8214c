// A bare chat view over the real hub, socket and hooks, driven by the browser tests against the
// stand-in service: ?ws=<socket address>&token=<access token>&bot=<bot id>.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { getChatHub } from "../src/lib/chat/hub";
import { useChatThread } from "../src/lib/hooks/chat";
import { replacePageChatHub } from "../src/lib/hooks/pageHub";

const params = new URLSearchParams(location.search);
const token = params.get("token") ?? "";
const bot = params.get("bot") ?? "";
replacePageChatHub(getChatHub({ url: params.get("ws") ?? "", getToken: async () => token }));

function ChatCore() {
  const chat = useChatThread(bot);
  const [draft, setDraft] = useState("");
  return (
    <main>
      <p data-testid="status">{chat.reconnecting ? "Reconnecting…" : chat.connected ? "Connected" : "Connecting…"}</p>
      {chat.error && <p role="alert">{chat.error}</p>}
      <ol>
        {chat.messages.map((m) => (
          <li key={m.id} data-role={m.role} data-pending={m.pending ? "yes" : "no"}>
            <span className="text">{m.text}</span>
            {m.permission && (
              <button type="button" onClick={() => chat.answer(m.permission!.turnId, m.permission!.callId, "allow_once")}>
                Allow {m.permission.name}
              </button>
            )}
          </li>
        ))}
      </ol>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (chat.send(draft)) setDraft("");
        }}
      >
        <input aria-label="Message" value={draft} onChange={(event) => setDraft(event.target.value)} />
        <button type="submit">Send</button>
      </form>
    </main>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<ChatCore />);
