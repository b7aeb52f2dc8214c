// Settings → Slack and Teams: linking the user's own chat account with a one-time code,
// connecting a Slack workspace (install in the browser, result back through an incoming link) or
// a Teams organisation (a one-time command sent to the Vesko bot there), and the connected chat
// workspaces with their bots and people.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { Agent, IntegrationOverview, IntegrationWorkspace, Workspace } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { closeLinkToast, onIntegrationsLink, openInBrowser, takePendingIntegrationsLink, type IntegrationsLink } from "../../lib/desktop/index.js";
import { Button, ConfirmDialog, Notice, TextField } from "../../ui/primitives/index.js";
import { ResourceView, SettingsCard, SettingsHeading } from "./parts.js";
import { ChatWorkspaceCard } from "./SlackTeamsCards.js";
import {
  LINK_CODE_PLACEHOLDER,
  PROVIDER_LABELS,
  PROVIDERS,
  canSendLinkCode,
  claimedText,
  incomingCodeText,
  normalizeLinkCode,
  providerLabel,
  slackReturnNotice,
  type ChatProvider,
} from "./SlackTeamsLogic.js";
import { TeamsConnectSteps, type TeamsCommand } from "./TeamsConnectSteps.js";
import "./Preferences.css";

type TopNotice = { tone: "info" | "error"; text: string };

export function IntegrationsTab({ workspace }: { workspace: Workspace }) {
  const api = apiClient().integrationsApi;
  const overview = useResource<IntegrationOverview>(`integrations:${workspace.id}`, () => api.overview(workspace.id));
  const manages = overview.data ? overview.data.can_manage : workspace.role === "OWNER" || workspace.role === "ADMIN";
  const bots = useResource<Agent[]>(manages ? `integration-bots:${workspace.id}` : null, () => apiClient().agentsApi.list(workspace.id));
  const [notice, setNotice] = useState<TopNotice | null>(null);
  const [incoming, setIncoming] = useState<{ code: string; serial: number } | null>(null);
  const [starting, setStarting] = useState<ChatProvider | null>(null);
  const [teamsCommand, setTeamsCommand] = useState<TeamsCommand | null>(null);
  const [disconnecting, setDisconnecting] = useState<IntegrationWorkspace | null>(null);
  const reload = useRef(overview.reload);
  reload.current = overview.reload;

  useEffect(() => {
    let serial = 0;
    const handle = (link: IntegrationsLink | null) => {
      if (!link) return;
      if (link.kind === "link") {
        setIncoming({ code: link.code, serial: ++serial });
        return;
      }
      // The install address was used by this return, so it is no longer offered.
      closeLinkToast();
      setNotice(slackReturnNotice(link.status));
      reload.current();
    };
    handle(takePendingIntegrationsLink());
    // Each event's link is also the kept one: taking it clears it, so it is acted on once.
    return onIntegrationsLink((detail) => handle(takePendingIntegrationsLink() ?? detail));
  }, []);

  const connect = async (provider: ChatProvider) => {
    setStarting(provider);
    setNotice(null);
    try {
      if (provider === "slack") {
        const { url } = await api.slackInstall(workspace.id);
        await openInBrowser(url, { showLink: true });
      } else {
        setTeamsCommand(await api.teamsConnectCode(workspace.id));
      }
    } catch (failure) {
      setNotice({ tone: "error", text: errorMessage(failure) });
    } finally {
      setStarting(null);
    }
  };

  const replaceChat = (chat: IntegrationWorkspace) =>
    overview.setData((now) => (now ? { ...now, workspaces: now.workspaces.map((entry) => (entry.id === chat.id ? chat : entry)) } : now));

  return (
    <>
      <SettingsHeading title="Slack and Teams"
        subtitle="Talk to your bots from Slack and Microsoft Teams. Mention Vesko with a bot's name in a channel, or message it directly; it answers in the thread as you, with the bots you can use here." />
      {notice ? <Notice tone={notice.tone}>{notice.text}</Notice> : null}
      <LinkAccountCard incoming={incoming} onLinked={overview.reload} />
      <ResourceView resource={overview} loadingLabel="Loading Slack and Teams…" render={(data) => (
        <>
          {PROVIDERS.map((provider) => {
            const chats = data.workspaces.filter((chat) => chat.provider === provider);
            const holding = provider === "teams" && teamsCommand !== null;
            return (
              <section key={provider} className="vesko-st-stack" aria-label={PROVIDER_LABELS[provider]}>
                <h2 className="vesko-st-section-title">{PROVIDER_LABELS[provider]}</h2>
                {chats.map((chat) => (
                  <ChatWorkspaceCard key={chat.id} chat={chat} workspaceId={workspace.id} bots={bots.data ?? []} canManage={manages}
                    onChange={(next) => replaceChat({ ...next, me: chat.me })} onDisconnect={setDisconnecting} />
                ))}
                {holding ? (
                  <SettingsCard title="Connect Microsoft Teams">
                    <TeamsConnectSteps answer={teamsCommand} onDone={() => { setTeamsCommand(null); overview.reload(); }} />
                  </SettingsCard>
                ) : null}
                {chats.length === 0 && !holding ? (
                  <ConnectCard provider={provider} available={data[provider]?.available ?? false} manages={manages}
                    starting={starting} onConnect={() => void connect(provider)} />
                ) : null}
              </section>
            );
          })}
        </>
      )} />
      {disconnecting ? (
        <ConfirmDialog
          title={`Disconnect ${disconnecting.name || providerLabel(disconnecting.provider)}?`}
          confirmLabel="Disconnect"
          busyLabel="Disconnecting…"
          text="Vesko stops answering there, and everyone's linked accounts and threads there are forgotten. Your chats in Vesko stay."
          onClose={() => setDisconnecting(null)}
          onConfirm={async () => {
            await api.disconnect(disconnecting.id);
            overview.setData((now) => (now ? { ...now, workspaces: now.workspaces.filter((chat) => chat.id !== disconnecting.id) } : now));
            setDisconnecting(null);
          }}
        />
      ) : null}
    </>
  );
}

function ConnectCard({ provider, available, manages, starting, onConnect }: {
  provider: ChatProvider; available: boolean; manages: boolean; starting: ChatProvider | null; onConnect(): void;
}) {
  const label = PROVIDER_LABELS[provider];
  const description = !available
    ? `${label} isn't set up on this Vesko server yet.`
    : provider === "slack"
      ? "Add the Vesko app to your Slack workspace. Slack asks you to allow it, then sends you back here."
      : "Connect your Microsoft Teams organization with a one-time code you send the Vesko bot in Teams.";
  return (
    <SettingsCard description={description}>
      {manages ? (
        <div>
          <Button size="sm" disabled={!available || starting !== null} onClick={onConnect}>
            {starting === provider ? "Starting…" : `Connect ${label}`}
          </Button>
        </div>
      ) : (
        <p className="vesko-st-muted">Not connected. Owners and admins connect {label}.</p>
      )}
    </SettingsCard>
  );
}

type Target = { provider: string; name: string; display_name: string | null; email: string | null };

/**
 * The code form. A code typed by the user is theirs; a code that came through a link could have
 * been sent by anyone, so the form says so and waits for the user to press the button. When the
 * service can tell what the code links, the notice names that account; a service that cannot
 * (or refuses to say) leaves the plain notice, and the claim still judges the code.
 */
function LinkAccountCard({ incoming, onLinked }: { incoming: { code: string; serial: number } | null; onLinked(): void }) {
  const api = apiClient().integrationsApi;
  const [code, setCode] = useState("");
  const [fromLink, setFromLink] = useState(false);
  const [target, setTarget] = useState<Target | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);

  useEffect(() => {
    if (!incoming) return;
    setCode(incoming.code);
    setFromLink(true);
    setTarget(null);
    setError(null);
    setInfo(null);
    const sent = normalizeLinkCode(incoming.code);
    if (!canSendLinkCode(sent)) return;
    let current = true;
    api.peek(sent).then(
      (answer) => current && setTarget(answer),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [incoming, api]);

  const sendable = canSendLinkCode(code) && !busy;
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!sendable) return;
    setBusy(true);
    setError(null);
    setInfo(null);
    try {
      const answer = await api.claim(normalizeLinkCode(code));
      setInfo(claimedText(answer));
      setCode("");
      setFromLink(false);
      setTarget(null);
      onLinked();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsCard title="Link your account" description="When you first message Vesko in Slack or Teams, it gives you a code. Enter it here to link that account to you.">
      <form className="vesko-st-link-form" onSubmit={(event) => void submit(event)}>
        <TextField label="Code" placeholder={LINK_CODE_PLACEHOLDER} autoComplete="off" spellCheck={false} value={code}
          onChange={(event) => { setCode(event.target.value); setFromLink(false); setTarget(null); }} />
        <Button type="submit" disabled={!sendable}>{busy ? "Linking…" : "Link account"}</Button>
      </form>
      {fromLink ? <Notice tone="info">{incomingCodeText(target)}</Notice> : null}
      {error ? <p role="alert" className="vesko-st-error">{error}</p> : null}
      {info ? <Notice tone="info">{info}</Notice> : null}
    </SettingsCard>
  );
}
