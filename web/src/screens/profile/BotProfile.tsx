// A bot's profile, the Settings tab of the crew screen's side panel: its look, name, title and
// model, what it knows, what it does on its own, facts about it and deletion, with the sub-pages
// Instructions, Memories, Tools and apps, and Proactive.

import { useEffect, useState, type KeyboardEvent, type ReactNode } from "react";
import { apiClient, errorMessage, type Agent, type ApiGroups, type ModelCatalog } from "../../lib/api/index.js";
import type { BotExpression } from "../../lib/chat/index.js";
import { formatShortDate } from "../../lib/format/dates.js";
import { DEFAULT_CHARACTER, formatBotLook, parseBotLook, type BotLook } from "../../ui/mascot/characters.js";
import { Icon } from "../../ui/Icon.js";
import { Button, TextArea, Tooltip } from "../../ui/primitives/index.js";
import { BotFace } from "../chat/BotFace.js";
import { ModelPicker } from "../chat/ModelPicker.js";
import { ErrorLine } from "../common/parts.js";
import { BotToolsSection, prefetchBotTools } from "../crew/BotToolsSection.js";
import { DialogFrame, useSave } from "../crew/SpaceDialogs.js";
import { LookPicker } from "../hiring/LookPicker.js";
import { MemoryPage } from "./MemoryPage.js";
import { ProactivePage } from "./ProactivePage.js";

export type ProfilePage = "main" | "instructions" | "memories" | "tools" | "proactive";

const PAGE_TITLES: Record<Exclude<ProfilePage, "main">, string> = {
  instructions: "Instructions",
  memories: "Memories",
  tools: "Tools and apps",
  proactive: "Proactive",
};

const ACCESS_LABELS: Record<string, string> = { OWNER: "Owner", EDITOR: "Can edit", VIEWER: "Can view" };

/** The access label of a record's access_type; an unknown value is shown as it is. */
export function accessLabel(access: string): string {
  return ACCESS_LABELS[access] ?? access;
}

export const INLINE_TEXT_MAX = 255;

export type ProfileApis = Pick<ApiGroups, "agentsApi" | "proactiveApi" | "toolsApi" | "mcpApi">;

export interface BotProfileProps {
  /** The crew row's face colour and the live expression. */
  face: { color: string; eyeColor?: string; expression?: BotExpression | "idle" };
  agent: Agent;
  onSaved: (agent: Agent) => void;
  onDelete?: () => void;
  onPublish?: () => void;
  onManageTemplate?: () => void;
  onUpgrade?: () => void;
  onAddToMeeting?: () => void;
  workspaceId: string | null;
  canConnectWorkspace?: boolean;
  apis?: ProfileApis;
  /** For tests; the page loads the model catalogue through its client. */
  loadModels?: () => Promise<ModelCatalog>;
}

export function BotProfile(props: BotProfileProps) {
  const { agent, workspaceId, apis = apiClient() } = props;
  const [page, setPage] = useState<ProfilePage>("main");
  const canEdit = agent.access_type !== "VIEWER";

  // The Tools and apps page opens from a warm cache.
  useEffect(() => prefetchBotTools(agent.id, workspaceId, apis), [agent.id, workspaceId, apis]);
  // Another bot starts on its main page.
  useEffect(() => setPage("main"), [agent.id]);

  const save = async (fields: Partial<Pick<Agent, "name" | "title" | "instruction" | "icon" | "model">>) => {
    const answer = await apis.agentsApi.update(agent.id, fields);
    props.onSaved(answer);
    return answer;
  };

  if (page !== "main") {
    return (
      <div className="vesko-profile">
        <button type="button" className="vesko-profile-back" onClick={() => setPage("main")}>
          <Icon name="arrow-left" size={16} />
          {PAGE_TITLES[page]}
        </button>
        {page === "instructions" && <InstructionsPage agent={agent} canEdit={canEdit} onSave={(instruction) => save({ instruction })} />}
        {page === "memories" && <MemoryPage botId={agent.id} botName={agent.name} agentsApi={apis.agentsApi} />}
        {page === "tools" && <BotToolsSection botId={agent.id} canEdit={canEdit} workspaceId={workspaceId} canConnectWorkspace={props.canConnectWorkspace ?? false} apis={apis} />}
        {page === "proactive" && <ProactivePage botId={agent.id} botName={agent.name} proactiveApi={apis.proactiveApi} />}
      </div>
    );
  }

  const marketplace = [
    agent.upgrade_available && props.onUpgrade ? <ProfileRow key="upgrade" icon="marketplace" label="Upgrade available" value="New version" onClick={props.onUpgrade} /> : null,
    props.onManageTemplate ? (
      <ProfileRow key="manage" icon="marketplace" label="Manage its template" onClick={props.onManageTemplate} />
    ) : props.onPublish ? (
      <ProfileRow key="publish" icon="marketplace" label="Publish to marketplace" onClick={props.onPublish} />
    ) : null,
  ].filter(Boolean);

  return (
    <div className="vesko-profile">
      <div className="vesko-profile-top">
        <ProfileFace face={props.face} agent={agent} canEdit={canEdit} onSave={save} />
        <InlineTextField label="Name" value={agent.name} disabled={!canEdit} onSave={(name) => save({ name })} />
        <InlineTextField label="Title" value={agent.title} disabled={!canEdit} onSave={(title) => save({ title })} />
      </div>
      <ProfileSection title="Brain">
        <ProfileRow icon="settings" label="Model" value={<ModelPicker value={agent.model || "auto"} disabled={!canEdit} placement="below-end" onChange={(model) => save({ model })} {...(props.loadModels ? { load: props.loadModels } : {})} />} />
      </ProfileSection>
      <ProfileSection title="Knows">
        <ProfileRow icon="page" label="Instructions" onClick={() => setPage("instructions")} />
        <ProfileRow icon="memory" label="Memories" onClick={() => setPage("memories")} />
        <ProfileRow icon="apps" label="Tools and apps" onClick={() => setPage("tools")} />
      </ProfileSection>
      <ProfileSection title="On its own">
        <ProfileRow icon="routines" label="Proactive" onClick={() => setPage("proactive")} />
        {props.onAddToMeeting && <ProfileRow icon="mic" label="Add to a meeting" onClick={props.onAddToMeeting} />}
      </ProfileSection>
      {marketplace.length > 0 && <ProfileSection title="Marketplace">{marketplace}</ProfileSection>}
      <ProfileSection title="About">
        <ProfileRow icon="profile" label="Your access" value={accessLabel(agent.access_type)} />
        <ProfileRow icon="check" label="Hired" value={formatShortDate(agent.created_at)} />
        <ProfileRow icon="check" label="Last changed" value={formatShortDate(agent.updated_at)} />
        {agent.source_template_id && <ProfileRow icon="marketplace" label="From the marketplace" value={`Version ${agent.source_version ?? ""}`.trim()} />}
      </ProfileSection>
      {props.onDelete && (
        <ProfileSection title="Danger">
          <ProfileRow icon="close" label="Delete bot" danger onClick={props.onDelete} />
        </ProfileSection>
      )}
    </div>
  );
}

function ProfileSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="vesko-profile-section" aria-label={title}>
      <h3 className="vesko-profile-heading">{title}</h3>
      <div className="vesko-profile-box">{children}</div>
    </section>
  );
}

/** A row: icon, label, an optional value at the end and, when it can be pressed, a chevron. */
function ProfileRow({ icon, label, value, onClick, danger = false }: { icon: string; label: string; value?: ReactNode; onClick?: () => void; danger?: boolean }) {
  const content = (
    <>
      <Icon name={icon} size={16} />
      <span className="vesko-profile-label">{label}</span>
      {value !== undefined && <span className="vesko-profile-value">{value}</span>}
      {onClick && <Icon name="chevron-right" size={14} />}
    </>
  );
  const className = danger ? "vesko-profile-row vesko-profile-danger" : "vesko-profile-row";
  return onClick ? (
    <button type="button" className={className} onClick={onClick}>
      {content}
    </button>
  ) : (
    <div className={className}>{content}</div>
  );
}

function ProfileFace({ face, agent, canEdit, onSave }: { face: BotProfileProps["face"]; agent: Agent; canEdit: boolean; onSave: (fields: Partial<Agent>) => Promise<unknown> }) {
  const [changing, setChanging] = useState(false);
  const drawn = <BotFace color={face.color} eyeColor={face.eyeColor} size={88} expression={face.expression ?? "ready"} />;
  if (!canEdit) return <div className="vesko-profile-face">{drawn}</div>;
  return (
    <>
      <Tooltip label="Change look">
        <button type="button" className="vesko-profile-face vesko-profile-face-button" aria-label="Change look" onClick={() => setChanging(true)}>
          {drawn}
          <span className="vesko-profile-badge" aria-hidden="true">
            <Icon name="settings" size={12} />
          </span>
        </button>
      </Tooltip>
      {changing && <ChangeLookDialog agent={agent} onSave={onSave} onClose={() => setChanging(false)} />}
    </>
  );
}

/** The look and name to save: the icon always, the trimmed name only when it changed. */
export function lookChange(agent: Pick<Agent, "name">, look: BotLook, name: string): { icon: string; name?: string } {
  const trimmed = name.trim();
  return { icon: formatBotLook(look), ...(trimmed !== agent.name ? { name: trimmed } : {}) };
}

export function ChangeLookDialog({ agent, onSave, onClose }: { agent: Agent; onSave: (fields: { icon: string; name?: string }) => Promise<unknown>; onClose: () => void }) {
  const [look, setLook] = useState<BotLook>(() => parseBotLook(agent.icon) ?? { character: DEFAULT_CHARACTER });
  const [name, setName] = useState(agent.name);
  const save = useSave();
  const label = `Change ${agent.name}'s look`;
  return (
    <DialogFrame
      label={label}
      title={label}
      width="full"
      busy={save.busy}
      onClose={onClose}
      onSubmit={() => {
        if (name.trim() === "" || save.busy) return;
        void save.run(() => onSave(lookChange(agent, look, name)), onClose);
      }}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={save.busy}>Cancel</Button>
          <Button type="submit" disabled={save.busy || name.trim() === ""}>{save.busy ? "Saving…" : "Save"}</Button>
        </>
      }
    >
      <LookPicker
        character={look.character}
        colour={look.colour ?? null}
        name={name}
        onCharacterChange={(character) => setLook((now) => ({ ...now, character }))}
        onColourChange={(colour) => setLook((now) => (colour ? { ...now, colour } : { character: now.character }))}
        onNameChange={setName}
      />
      {save.error && <ErrorLine>{save.error}</ErrorLine>}
    </DialogFrame>
  );
}

/**
 * A field that shows its value until the user types, and saves the trimmed text when the focus
 * leaves it, unless it is empty or unchanged. Enter leaves the field; Escape drops the text.
 */
export function InlineTextField({ label, value, disabled = false, onSave }: { label: string; value: string; disabled?: boolean; onSave: (text: string) => Promise<unknown> }) {
  const [pending, setPending] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const leave = async () => {
    if (pending === null) return;
    const trimmed = pending.trim();
    if (trimmed === "" || trimmed === value) {
      setPending(null);
      return;
    }
    try {
      await onSave(trimmed);
      setPending(null);
      setError(null);
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") event.currentTarget.blur();
    else if (event.key === "Escape") {
      event.stopPropagation();
      setPending(null);
      setError(null);
    }
  };
  return (
    <label className="vesko-inline-field">
      <span className="vesko-inline-label">{label}</span>
      <input value={pending ?? value} maxLength={INLINE_TEXT_MAX} disabled={disabled} onChange={(event) => setPending(event.target.value)} onBlur={() => void leave()} onKeyDown={onKeyDown} />
      {error && <ErrorLine>{error}</ErrorLine>}
    </label>
  );
}

function InstructionsPage({ agent, canEdit, onSave }: { agent: Agent; canEdit: boolean; onSave: (instruction: string) => Promise<unknown> }) {
  const [pending, setPending] = useState<string | null>(null);
  const save = useSave();
  const trimmed = pending?.trim() ?? "";
  const changed = pending !== null && trimmed !== "" && trimmed !== agent.instruction.trim();
  return (
    <div className="vesko-profile-page">
      <TextArea label="Instructions" rows={16} value={pending ?? agent.instruction} readOnly={!canEdit} onChange={(event) => setPending(event.target.value)} />
      {save.error && <ErrorLine>{save.error}</ErrorLine>}
      {canEdit && (
        <div>
          <Button disabled={!changed || save.busy} onClick={() => void save.run(() => onSave(trimmed), () => setPending(null))}>
            {save.busy ? "Saving…" : "Save instructions"}
          </Button>
        </div>
      )}
    </div>
  );
}
