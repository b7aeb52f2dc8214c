// Creating a group chat of several bots, and its settings: name, who answers, bots, people,
// leaving and deleting.

import { useState } from "react";
import { apiClient, displayName, type ApiGroups, type Group, type Member, type WorkspaceDetail } from "../../lib/api/index.js";
import { useResource } from "../../lib/api/useResource.js";
import { Button } from "../../ui/primitives/index.js";
import { BotFace } from "../chat/BotFace.js";
import { ErrorLine } from "../common/parts.js";
import type { CrewMember } from "./crewLogic.js";
import { DialogFrame, FormFooter, useSave } from "./SpaceDialogs.js";

export const GROUP_NAME_MAX = 80;
export const GROUP_BOTS_MIN = 2;
export const GROUP_BOTS_MAX = 10;

/** The problems of a group's name and bots, in the order the form reports them. */
export function validateGroup(name: string, botIds: readonly string[]): string[] {
  const problems: string[] = [];
  const trimmed = name.trim();
  if (trimmed === "") problems.push("Give the group a name.");
  else if (trimmed.length > GROUP_NAME_MAX) problems.push("Keep the name to 80 characters.");
  if (botIds.length < GROUP_BOTS_MIN) problems.push("Pick at least two bots.");
  if (botIds.length > GROUP_BOTS_MAX) problems.push("A group can have at most ten bots.");
  return problems;
}

/** The lead bot: the chosen one while it is picked, else the first picked bot. */
export function leadBot(chosen: string | null, picked: readonly string[]): string | null {
  return chosen && picked.includes(chosen) ? chosen : (picked[0] ?? null);
}

/** The list with `id` added at its end, or taken out when it is there already. */
export function toggled(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
}

/** Members that may join a group: active ones, other than the user. */
export function offeredPeople(people: readonly Member[], me: string | null | undefined): Member[] {
  return people.filter((p) => p.status === "ACTIVE" && p.user_id !== me);
}

/** The workspace's members for the people pickers (shared with the members page's cache entry). */
export function useWorkspacePeople(workspaceId: string | null | undefined, api: Pick<ApiGroups, "organizationsApi"> = apiClient()): Member[] {
  const detail = useResource<WorkspaceDetail>(workspaceId ? `workspace:${workspaceId}` : null, () => api.organizationsApi.detail(workspaceId!));
  return detail.data?.members ?? [];
}

function face(crew: readonly CrewMember[], id: string) {
  const member = crew.find((m) => m.id === id);
  // A bot outside the crew list is drawn in the chief's colour.
  return <BotFace color={member?.color ?? "chief"} size={26} expression="idle" />;
}

function ReplyMode({ mode, lead, bots, disabled, onMode, onLead }: { mode: Group["reply_mode"]; lead: string | null; bots: { id: string; name: string }[]; disabled: boolean; onMode: (mode: Group["reply_mode"]) => void; onLead: (id: string) => void }) {
  return (
    <fieldset className="vesko-group-section">
      <legend>When nobody is mentioned</legend>
      <label className="vesko-group-radio">
        <input type="radio" name="reply-mode" checked={mode === "AUTO"} disabled={disabled} onChange={() => onMode("AUTO")} /> The most relevant bot answers
      </label>
      <label className="vesko-group-radio">
        <input type="radio" name="reply-mode" checked={mode === "LEAD"} disabled={disabled} onChange={() => onMode("LEAD")} /> The lead bot answers
      </label>
      {mode === "LEAD" && bots.length > 0 && (
        <label className="vesko-group-select">
          Lead bot
          <select value={lead ?? ""} disabled={disabled} onChange={(event) => onLead(event.target.value)}>
            {bots.map((b) => (
              <option key={b.id} value={b.id}>{b.name}</option>
            ))}
          </select>
        </label>
      )}
    </fieldset>
  );
}

export function CreateGroupDialog({ crew, people, me, onCreate, onCreated, onClose }: { crew: readonly CrewMember[]; people: readonly Member[]; me: string | null | undefined; onCreate: (body: Record<string, unknown>) => Promise<Group>; onCreated: (group: Group) => void; onClose: () => void }) {
  const [name, setName] = useState("");
  const [bots, setBots] = useState<string[]>([]);
  const [users, setUsers] = useState<string[]>([]);
  const [mode, setMode] = useState<Group["reply_mode"]>("AUTO");
  const [chosenLead, setChosenLead] = useState<string | null>(null);
  const [tried, setTried] = useState(false);
  const save = useSave();
  const offered = offeredPeople(people, me);
  const lead = leadBot(chosenLead, bots);
  const problem = tried ? validateGroup(name, bots)[0] : undefined;
  const botName = (id: string) => crew.find((m) => m.id === id)?.name ?? id;

  const submit = () => {
    setTried(true);
    if (validateGroup(name, bots).length > 0) return;
    void save.run(async () => onCreated(await onCreate({ name: name.trim(), bot_ids: bots, user_ids: users, reply_mode: mode, ...(lead ? { lead_bot_id: lead } : {}) })));
  };

  return (
    <DialogFrame
      label="Create group"
      title="Create group"
      lead="One chat with several bots. Mention a bot with @ to ask it; bots can hand the conversation to each other."
      width={520}
      busy={save.busy}
      onClose={onClose}
      onSubmit={submit}
      footer={<FormFooter busy={save.busy} label="Create group" busyLabel="Creating…" onCancel={onClose} />}
    >
      <label className="vesko-group-select">
        Name
        <input className="vk-text-input vk-text-input-md" value={name} maxLength={GROUP_NAME_MAX} placeholder="Launch team" autoFocus onChange={(event) => setName(event.target.value)} />
      </label>
      <fieldset className="vesko-group-section">
        <legend>{`Bots (${bots.length} picked, at least 2)`}</legend>
        {crew.length === 0 ? (
          <p className="vesko-muted">Hire a bot or two first.</p>
        ) : (
          crew.map((m) => (
            <label key={m.id} className="vesko-group-pick">
              <input type="checkbox" className="vesko-visually-hidden" aria-label={m.name} checked={bots.includes(m.id)} onChange={() => setBots((list) => toggled(list, m.id))} />
              <span className={bots.includes(m.id) ? "vesko-group-check vesko-group-check-on" : "vesko-group-check"} aria-hidden="true" />
              <BotFace color={m.color} size={26} expression="idle" />
              <span className="vesko-ellipsis">{m.name}</span>
              <span className="vesko-muted vesko-ellipsis">{m.role}</span>
            </label>
          ))
        )}
      </fieldset>
      {offered.length > 0 && (
        <fieldset className="vesko-group-section">
          <legend>People (optional)</legend>
          {offered.map((p) => (
            <label key={p.user_id} className="vesko-group-pick">
              <input type="checkbox" className="vesko-visually-hidden" aria-label={displayName(p)} checked={users.includes(p.user_id)} onChange={() => setUsers((list) => toggled(list, p.user_id))} />
              <span className={users.includes(p.user_id) ? "vesko-group-check vesko-group-check-on" : "vesko-group-check"} aria-hidden="true" />
              <span className="vesko-ellipsis">{displayName(p)}</span>
              <span className="vesko-muted vesko-ellipsis">{p.email}</span>
            </label>
          ))}
        </fieldset>
      )}
      <ReplyMode mode={mode} lead={lead} bots={bots.map((id) => ({ id, name: botName(id) }))} disabled={save.busy} onMode={setMode} onLead={setChosenLead} />
      {problem && <ErrorLine>{problem}</ErrorLine>}
      {save.error && <ErrorLine>{save.error}</ErrorLine>}
    </DialogFrame>
  );
}

export function GroupSettingsDialog({ group, crew, people, me, onChanged, onGone, onClose, api = apiClient().groupsApi }: { group: Group; crew: readonly CrewMember[]; people: readonly Member[]; me: string | null | undefined; onChanged: (group: Group) => void; onGone: (id: string) => void; onClose: () => void; api?: ApiGroups["groupsApi"] }) {
  const [name, setName] = useState(group.name);
  const [arming, setArming] = useState(false);
  const save = useSave();
  const manage = group.can_manage;
  const busy = save.busy;
  const isGroup = (value: unknown): value is Group => !!value && typeof value === "object" && "id" in value && "bots" in value;
  const change = (call: () => Promise<unknown>, then?: () => void) =>
    void save.run(async () => {
      const answer = await call();
      if (isGroup(answer)) onChanged(answer);
    }, then);
  const lead = group.lead_bot_id ?? group.bots[0]?.id ?? null;
  const inGroup = new Set(group.people.map((p) => p.id));
  const addablePeople = people.filter((p) => p.status === "ACTIVE" && !inGroup.has(p.user_id));
  const addableBots = crew.filter((m) => !group.bots.some((b) => b.id === m.id));
  const title = `${group.name} settings`;

  return (
    <DialogFrame
      label={title}
      title="Group settings"
      width={520}
      busy={busy}
      onClose={onClose}
      footer={
        <>
          {me && <Button variant="danger" disabled={busy} onClick={() => change(() => api.removePerson(group.id, me), () => onGone(group.id))}>Leave group</Button>}
          {manage && (
            <Button variant="danger" disabled={busy} onClick={() => (arming ? change(() => api.remove(group.id), () => onGone(group.id)) : setArming(true))}>
              {arming ? (busy ? "Deleting…" : "Delete for everyone") : "Delete group"}
            </Button>
          )}
          <span className="vesko-grow" />
          <Button variant="secondary" onClick={onClose}>Done</Button>
        </>
      }
    >
      {manage ? (
        <div className="vesko-group-rename">
          <label className="vesko-group-select">
            Name
            <input className="vk-text-input vk-text-input-md" value={name} maxLength={GROUP_NAME_MAX} onChange={(event) => setName(event.target.value)} />
          </label>
          <Button variant="secondary" disabled={busy || name.trim() === "" || name.trim() === group.name} onClick={() => change(() => api.update(group.id, { name: name.trim() }))}>Rename</Button>
        </div>
      ) : (
        <p className="vesko-group-name">{group.name}</p>
      )}
      <ReplyMode
        mode={group.reply_mode}
        lead={lead}
        bots={group.bots}
        disabled={!manage || busy}
        onMode={(mode) => change(() => api.update(group.id, { reply_mode: mode, ...(lead ? { lead_bot_id: lead } : {}) }))}
        onLead={(id) => change(() => api.update(group.id, { reply_mode: "LEAD", lead_bot_id: id }))}
      />
      <fieldset className="vesko-group-section">
        <legend>Bots</legend>
        {group.bots.map((b) => (
          <div key={b.id} className="vesko-group-pick">
            {face(crew, b.id)}
            <span className="vesko-ellipsis">{b.name}</span>
            {b.id === lead && <span className="vesko-muted">Lead</span>}
            {manage && group.bots.length > GROUP_BOTS_MIN && (
              <Button size="sm" variant="secondary" disabled={busy} onClick={() => change(() => api.removeBot(group.id, b.id))} aria-label={`Remove ${b.name}`}>Remove</Button>
            )}
          </div>
        ))}
        {manage && addableBots.length > 0 && (
          <select aria-label="Add a bot" value="" disabled={busy} onChange={(event) => event.target.value && change(() => api.addMembers(group.id, { bot_ids: [event.target.value] }))}>
            <option value="">Add a bot…</option>
            {addableBots.map((m) => <option key={m.id} value={m.id}>{m.name}</option>)}
          </select>
        )}
      </fieldset>
      <fieldset className="vesko-group-section">
        <legend>People</legend>
        {group.people.map((p) => (
          <div key={p.id} className="vesko-group-pick">
            <span className="vesko-ellipsis">{p.name}{p.id === me ? " (you)" : ""}</span>
            {p.role === "OWNER" && <span className="vesko-muted">Owner</span>}
            {manage && p.id !== me && (
              <Button size="sm" variant="secondary" disabled={busy} onClick={() => change(() => api.removePerson(group.id, p.id))} aria-label={`Remove ${p.name}`}>Remove</Button>
            )}
          </div>
        ))}
        {manage && addablePeople.length > 0 && (
          <select aria-label="Add a person" value="" disabled={busy} onChange={(event) => event.target.value && change(() => api.addMembers(group.id, { user_ids: [event.target.value] }))}>
            <option value="">Add a person…</option>
            {addablePeople.map((p) => <option key={p.user_id} value={p.user_id}>{displayName(p)}</option>)}
          </select>
        )}
      </fieldset>
      {save.error && <ErrorLine>{save.error}</ErrorLine>}
    </DialogFrame>
  );
}
