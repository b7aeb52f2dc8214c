// One connected Slack workspace or Teams organisation: who the user is there, the bots that
// answer and the default one, and for owners and admins the people seen there.
import { useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { Agent, IntegrationWorkspace, WorkspaceDetail } from "../../lib/api/records.js";
import { displayName, errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { formatShortDate } from "../../lib/format/dates.js";
import { Icon } from "../../ui/Icon.js";
import { CrewAvatar } from "../../ui/mascot/CrewAvatar.js";
import { Button, InitialsTile, StatusBadge, Switch } from "../../ui/primitives/index.js";
import { SettingsCard } from "./parts.js";
import {
  LINK_STATUS,
  botsAfterToggle,
  linkStatusOf,
  linkStatusText,
  personDetail,
  personName,
  providerLabel,
  unlinkedPerson,
  type ChatPerson,
} from "./SlackTeamsLogic.js";

export interface ChatWorkspaceCardProps {
  chat: IntegrationWorkspace;
  workspaceId: string;
  bots: readonly Agent[];
  canManage: boolean;
  onChange(chat: IntegrationWorkspace): void;
  onDisconnect(chat: IntegrationWorkspace): void;
}

export function ChatWorkspaceCard({ chat, workspaceId, bots, canManage, onChange, onDisconnect }: ChatWorkspaceCardProps) {
  const label = providerLabel(chat.provider);
  const title = chat.name || label;
  const answering = chat.bots.map((bot) => bot.agent_id);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [peopleShown, setPeopleShown] = useState(false);

  const send = async (body: { agent_ids: string[]; default_agent_id: string | null }) => {
    setBusy(true);
    setError(null);
    try {
      onChange(await apiClient().integrationsApi.setBots(chat.id, body));
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const linked = chat.me?.status === "linked";
  return (
    <SettingsCard
      footer={canManage ? (
        <>
          <Button variant="outline" size="sm" aria-expanded={peopleShown} onClick={() => setPeopleShown(!peopleShown)}>{peopleShown ? "Hide people" : "People"}</Button>
          <Button variant="danger" size="sm" onClick={() => onDisconnect(chat)}>Disconnect</Button>
        </>
      ) : undefined}>
      <div className="vesko-st-row" role="group" aria-label={title}>
        <InitialsTile initials={label.charAt(0)} size="md" />
        <div className="vesko-st-grow">
          <h3 className="vesko-st-card-title vesko-st-ellipsis">{title}</h3>
          <p className="vesko-st-muted">{label} · connected {formatShortDate(chat.connected_at)}</p>
        </div>
      </div>
      <p className="vesko-st-icon-line">
        <Icon name={linked ? "check" : "profile"} size={16} />
        <span>{linkStatusText(chat)}</span>
      </p>
      {canManage ? (
        <div className="vesko-st-stack">
          <h4 className="vesko-st-subheading">Bots that answer here</h4>
          {bots.length === 0 ? <p className="vesko-st-muted">This workspace has no bots yet.</p> : (
            <div className="vesko-st-list">
              {bots.map((bot) => (
                <div key={bot.id} className="vesko-st-member">
                  {bot.icon ? <CrewAvatar color={bot.icon} size={24} /> : <span aria-hidden="true">•</span>}
                  <span className="vesko-st-grow vesko-st-ellipsis">{bot.name}</span>
                  <Switch label={`${bot.name} answers in ${label}`} checked={answering.includes(bot.id)} disabled={busy}
                    onChange={(on) => void send(botsAfterToggle(answering, chat.default_agent_id, bot.id, on))} />
                </div>
              ))}
            </div>
          )}
          {chat.bots.length > 1 ? (
            <div className="vesko-st-row vesko-st-wrap">
              <div className="vesko-st-grow">
                <p className="vesko-st-strong">Default bot</p>
                <p className="vesko-st-muted">Answers when a message names no bot and the channel has none.</p>
              </div>
              <select className="vesko-st-select" aria-label="Default bot" value={chat.default_agent_id ?? ""} disabled={busy}
                onChange={(event) => void send({ agent_ids: answering, default_agent_id: event.target.value || null })}>
                <option value="">Ask which bot</option>
                {chat.bots.map((bot) => <option key={bot.agent_id} value={bot.agent_id}>{bot.name}</option>)}
              </select>
            </div>
          ) : null}
        </div>
      ) : (
        <p className="vesko-st-muted">
          {chat.bots.length === 0 ? "No bots answer here yet." : `Bots here: ${chat.bots.map((bot) => bot.name).join(", ")}.`}
        </p>
      )}
      {error ? <p role="alert" className="vesko-st-error">{error}</p> : null}
      {canManage && peopleShown ? (
        <div className="vesko-st-stack">
          <h4 className="vesko-st-subheading">People</h4>
          <IntegrationPeople chatWorkspaceId={chat.id} workspaceId={workspaceId} />
        </div>
      ) : null}
    </SettingsCard>
  );
}

export function IntegrationPeople({ chatWorkspaceId, workspaceId }: { chatWorkspaceId: string; workspaceId: string }) {
  const api = apiClient().integrationsApi;
  const people = useResource<ChatPerson[]>(`integration-people:${chatWorkspaceId}`, async () => (await api.people(chatWorkspaceId)) as unknown as ChatPerson[]);
  const detail = useResource<WorkspaceDetail>(`integration-members:${workspaceId}`, () => apiClient().organizationsApi.detail(workspaceId));
  const members = (detail.data?.members ?? []).filter((member) => member.status === "ACTIVE" && member.user_id);
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const act = async (person: ChatPerson, action: () => Promise<ChatPerson>) => {
    setRunning(person.id);
    setError(null);
    try {
      const next = await action();
      people.setData((now) => now?.map((entry) => (entry.id === person.id ? next : entry)));
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setRunning(null);
    }
  };
  const link = (person: ChatPerson, userId: string) =>
    act(person, async () => (await api.linkPerson(chatWorkspaceId, person.id, userId)) as unknown as ChatPerson);
  const unlink = (person: ChatPerson) =>
    act(person, async () => {
      await api.unlinkPerson(chatWorkspaceId, person.id);
      return unlinkedPerson(person);
    });

  if (people.data === undefined) {
    return people.error ? <p role="alert" className="vesko-st-error">{errorMessage(people.error)}</p> : <p className="vesko-st-muted">Loading people…</p>;
  }
  if (people.data.length === 0) return <p className="vesko-st-muted">Nobody has messaged Vesko here yet. People show up after their first message.</p>;
  return (
    <>
      {error ? <p role="alert" className="vesko-st-error">{error}</p> : null}
      <div className="vesko-st-list">
        {people.data.map((person) => (
          <IntegrationPersonRow key={person.id} person={person} busy={running === person.id}
            members={members.map((member) => ({ user_id: member.user_id!, name: displayName(member) || member.email }))}
            onLink={(chosen, userId) => void link(chosen, userId)} onUnlink={(chosen) => void unlink(chosen)} />
        ))}
      </div>
    </>
  );
}

export function IntegrationPersonRow({ person, members, busy, onLink, onUnlink }: {
  person: ChatPerson;
  members: ReadonlyArray<{ user_id: string; name: string }>;
  busy: boolean;
  onLink(person: ChatPerson, userId: string): void;
  onUnlink(person: ChatPerson): void;
}) {
  const [picked, setPicked] = useState("");
  const name = personName(person);
  const status = linkStatusOf(person.status);
  return (
    <div className="vesko-st-member" role="group" aria-label={name}>
      <div className="vesko-st-member-text">
        <p className="vesko-st-member-name">{name}</p>
        <p className="vesko-st-muted">{personDetail(person)}</p>
      </div>
      <StatusBadge tone={LINK_STATUS[status].tone}>{LINK_STATUS[status].label}</StatusBadge>
      <div className="vesko-st-actions">
        {status === "suggested" ? (
          <>
            {person.user_id ? <Button size="sm" disabled={busy} onClick={() => onLink(person, person.user_id!)}>Confirm</Button> : null}
            <Button size="sm" variant="danger" disabled={busy} onClick={() => onUnlink(person)}>Unlink</Button>
          </>
        ) : status === "linked" ? (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => onUnlink(person)}>Unlink</Button>
        ) : (
          <>
            <select className="vesko-st-select" aria-label={`Vesko member for ${name}`} value={picked} disabled={busy} onChange={(event) => setPicked(event.target.value)}>
              <option value="">Pick a member</option>
              {members.map((member) => <option key={member.user_id} value={member.user_id}>{member.name}</option>)}
            </select>
            <Button size="sm" variant="outline" disabled={busy || picked === ""} onClick={() => onLink(person, picked)}>Link</Button>
          </>
        )}
      </div>
    </div>
  );
}
