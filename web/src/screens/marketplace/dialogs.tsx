// The marketplace's dialogs, opened from a template's page and from a bot's profile: publishing
// a bot, managing a published template (new version, listing, deletion), reporting a template,
// and upgrading a hired bot to its template's newest version field by field.
import { useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { Agent, MarketplaceTemplate } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { Button, ConfirmDialog, Dialog, ListSkeleton, Notice, TextArea } from "../../ui/index.js";
import { useAction } from "../hire/useAction.js";
import {
  DESCRIPTION_MAX,
  listingBody,
  listingChanged,
  listingOf,
  newVersionBody,
  NOTES_MAX,
  PUBLISH_WARNING,
  publishBody,
  REPORT_REASONS,
  reportBody,
  takeLabel,
  UPGRADE_FIELD_LABELS,
  upgradeBody,
  upgradeValue,
  visibilitiesFor,
  type ListingDraft,
  type ReportReason,
  type UpgradePreview,
  type Visibility,
} from "./logic.js";
import { CategoryChips, OptionRadios, Section, VersionList } from "./parts.js";

export function PublishDialog({ agent, personal, onClose, onPublished }: {
  agent: Pick<Agent, "id" | "name">;
  personal: boolean;
  onClose(): void;
  onPublished(template: MarketplaceTemplate): void;
}) {
  const [visibility, setVisibility] = useState<Visibility>(personal ? "PUBLIC" : "TEAM");
  const [categoryId, setCategoryId] = useState<string | null>(null);
  const [description, setDescription] = useState("");
  const [changelog, setChangelog] = useState("");
  const [accepted, setAccepted] = useState(false);
  const action = useAction();
  const { busy } = action;
  const submit = () =>
    action.run(async () => {
      onPublished(await apiClient().marketplaceApi.publish(publishBody(agent.id, { visibility, categoryId, description, changelog }, personal)));
    });
  return (
    <Dialog label={`Publish ${agent.name}`} onClose={onClose} dismissOnBackdrop={!busy} dismissOnEscape={!busy} className="vesko-mk-dialog vesko-mk-form" style={{ width: 560, maxHeight: "85vh" }}>
      <h2 className="vesko-mk-dialog-title">Publish {agent.name}</h2>
      <p className="vesko-mk-muted">People who hire it get their own copy of its settings. Your bot and its chats stay yours.</p>
      <fieldset className="vesko-mk-fieldset" disabled={busy}>
        {personal ? (
          <p>It's listed in Community for everyone on Vesko.</p>
        ) : (
          <OptionRadios<Visibility> label="Who can see it" options={visibilitiesFor(false)} value={visibility} onChange={setVisibility} />
        )}
        <CategoryChips value={categoryId} onChange={setCategoryId} />
        <TextArea label="What is it for?" rows={2} maxLength={DESCRIPTION_MAX} placeholder="Shown on its card in the marketplace" value={description} onChange={(event) => setDescription(event.target.value)} />
        <TextArea label="Notes for this version (optional)" rows={2} maxLength={NOTES_MAX} value={changelog} onChange={(event) => setChangelog(event.target.value)} />
        <label className="vesko-mk-check">
          <input type="checkbox" checked={accepted} onChange={(event) => setAccepted(event.target.checked)} />
          <span>{PUBLISH_WARNING}</span>
        </label>
      </fieldset>
      {action.error ? <Notice tone="error">{action.error}</Notice> : null}
      <div className="vesko-mk-dialog-actions">
        <Button variant="secondary" onClick={onClose} disabled={busy}>Cancel</Button>
        <Button onClick={() => void submit()} disabled={!accepted || busy}>{busy ? "Publishing…" : "Publish"}</Button>
      </div>
    </Dialog>
  );
}

export function ManageTemplateDialog({ template, personal, onClose, onChanged, onDeleted }: {
  template: MarketplaceTemplate;
  personal: boolean;
  onClose(): void;
  onChanged(template: MarketplaceTemplate): void;
  onDeleted(): void;
}) {
  const api = apiClient();
  const orgId = template.organization_id ?? "";
  const bots = useResource<Agent[]>(orgId ? `manage-template-bots:${orgId}` : null, () => api.agentsApi.list(orgId));
  const owned = (bots.data ?? []).filter((bot) => bot.access_type === "OWNER");
  const [remembered, setRemembered] = useState<string | null>(null);
  const source = remembered ?? template.source_agent_id;
  const sourceGone = !source || (bots.data !== undefined && !bots.data.some((bot) => bot.id === source));
  const [picked, setPicked] = useState<string>("");
  const chosen = picked || (sourceGone ? "" : (source ?? ""));
  const [notes, setNotes] = useState("");
  const [listing, setListing] = useState<ListingDraft>(() => listingOf(template));
  const [info, setInfo] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const action = useAction();
  const { busy } = action;
  const next = template.latest_version + 1;
  // Only one action runs at a time; its own button shows that it runs.
  const [running, setRunning] = useState<"version" | "listing" | null>(null);

  if (confirming) {
    return (
      <ConfirmDialog title={`Delete ${template.name} from the marketplace?`}
        text="Nobody can hire it anymore. Bots people already hired from it keep working, and your own bot isn't touched."
        confirmLabel="Delete template" busyLabel="Deleting…" onClose={() => setConfirming(false)}
        onConfirm={async () => {
          await api.marketplaceApi.remove(template.id);
          onDeleted();
        }} />
    );
  }

  const publishVersion = () => {
    setRunning("version");
    return action.run(async () => {
      setInfo(null);
      const answer = await api.marketplaceApi.newVersion(template.id, newVersionBody(notes, chosen, sourceGone ? null : source));
      setRemembered(answer.source_agent_id ?? chosen);
      setPicked("");
      setNotes("");
      onChanged(answer);
      setInfo("New version published.");
    });
  };
  const saveListing = () => {
    setRunning("listing");
    return action.run(async () => {
      setInfo(null);
      const answer = await api.marketplaceApi.update(template.id, listingBody(listing));
      onChanged(answer);
      setListing(listingOf(answer));
      setInfo("Listing saved.");
    });
  };

  const showPicker = sourceGone || owned.length > 1;
  return (
    <Dialog label={`Manage ${template.name}`} onClose={onClose} dismissOnBackdrop={!busy} className="vesko-mk-dialog vesko-mk-form" style={{ width: 560, maxHeight: "85vh" }}>
      <h2 className="vesko-mk-dialog-title">Manage {template.name}</h2>
      <Section title="New version">
        <p className="vesko-mk-muted">
          Publishes the bot's current name, title, badge, instructions and model as version {next}. People who hired it see that an upgrade is available and choose what to take.
        </p>
        {sourceGone ? <Notice>The bot this template was published from is gone. Pick another of your bots to publish from.</Notice> : null}
        {showPicker && owned.length > 0 ? (
          <label className="vesko-mk-field">
            <span className="vesko-mk-label">Publish from</span>
            <select value={chosen} disabled={busy} onChange={(event) => setPicked(event.target.value)}>
              {sourceGone ? <option value="">Pick a bot</option> : null}
              {owned.map((bot) => <option key={bot.id} value={bot.id}>{bot.name}{bot.id === source && !sourceGone ? " (current)" : ""}</option>)}
            </select>
          </label>
        ) : null}
        {bots.data && owned.length === 0 ? <p className="vesko-mk-muted">You don't own a bot in this workspace to publish from.</p> : null}
        <TextArea label="What changed?" rows={2} maxLength={NOTES_MAX} value={notes} disabled={busy} onChange={(event) => setNotes(event.target.value)} />
        <div>
          <Button onClick={() => void publishVersion()} disabled={busy || !chosen}>{busy && running === "version" ? "Publishing…" : `Publish version ${next}`}</Button>
        </div>
      </Section>
      <Section title="Listing">
        {personal ? null : <OptionRadios<Visibility> label="Who can see it" options={visibilitiesFor(false)} value={listing.visibility} disabled={busy} onChange={(visibility) => setListing({ ...listing, visibility })} />}
        <CategoryChips value={listing.categoryId} disabled={busy} onChange={(categoryId) => setListing({ ...listing, categoryId })} />
        <TextArea label="What is it for?" rows={2} maxLength={DESCRIPTION_MAX} value={listing.description} disabled={busy} onChange={(event) => setListing({ ...listing, description: event.target.value })} />
        <div>
          <Button variant="outline" onClick={() => void saveListing()} disabled={busy || !listingChanged(template, listing)}>{busy && running === "listing" ? "Saving…" : "Save listing"}</Button>
        </div>
      </Section>
      {info ? <Notice>{info}</Notice> : null}
      {action.error ? <Notice tone="error">{action.error}</Notice> : null}
      <div className="vesko-mk-dialog-actions">
        <Button variant="danger" onClick={() => setConfirming(true)} disabled={busy}>Delete template</Button>
        <span className="vesko-mk-grow" />
        <Button variant="secondary" onClick={onClose} disabled={busy}>Done</Button>
      </div>
    </Dialog>
  );
}

export function ReportDialog({ templateId, templateName, onClose, onReported }: { templateId: string; templateName: string; onClose(): void; onReported(): void }) {
  const [reason, setReason] = useState<ReportReason | null>(null);
  const [note, setNote] = useState("");
  const action = useAction();
  const { busy } = action;
  const send = (chosen: ReportReason) =>
    action.run(async () => {
      await apiClient().marketplaceApi.report(templateId, reportBody(chosen, note));
      onReported();
    });
  return (
    <Dialog label={`Report ${templateName}`} onClose={onClose} dismissOnBackdrop={!busy} className="vesko-mk-dialog vesko-mk-form" style={{ width: 480 }}>
      <h2 className="vesko-mk-dialog-title">Report {templateName}</h2>
      <p className="vesko-mk-muted">Vesko's team looks at every report and can take the template down.</p>
      <OptionRadios<ReportReason> label="Reason" options={REPORT_REASONS} value={reason} disabled={busy} onChange={setReason} />
      <TextArea label="Anything else? (optional)" rows={3} maxLength={NOTES_MAX} value={note} disabled={busy} onChange={(event) => setNote(event.target.value)} />
      {action.error ? <Notice tone="error">{action.error}</Notice> : null}
      <div className="vesko-mk-dialog-actions">
        <Button variant="secondary" onClick={onClose} disabled={busy}>Cancel</Button>
        <Button onClick={() => reason && void send(reason)} disabled={!reason || busy}>{busy ? "Sending…" : "Send report"}</Button>
      </div>
    </Dialog>
  );
}

export function UpgradeDialog({ agent, onClose, onUpgraded }: { agent: Pick<Agent, "id" | "name">; onClose(): void; onUpgraded(): void }) {
  const api = apiClient();
  const preview = useResource<UpgradePreview>(`upgrade:${agent.id}`, () => api.marketplaceApi.upgradePreview(agent.id));
  // Every changed field starts ticked; the user's own choice wins once they make one.
  const [choice, setChoice] = useState<Set<string> | null>(null);
  const changed = (preview.data?.fields ?? []).filter((field) => field.changed);
  const ticked = choice ?? new Set(changed.map((field) => field.field));
  const action = useAction();
  const { busy } = action;
  const count = changed.filter((field) => ticked.has(field.field)).length;
  const toggle = (field: string) => {
    const next = new Set(ticked);
    if (next.has(field)) next.delete(field);
    else next.add(field);
    setChoice(next);
  };
  const take = (data: UpgradePreview) =>
    action.run(async () => {
      await api.marketplaceApi.upgrade(agent.id, upgradeBody(data, changed.filter((field) => ticked.has(field.field)).map((field) => field.field)));
      onUpgraded();
    });
  const data = preview.data;
  return (
    <Dialog label={`Upgrade ${agent.name}`} onClose={onClose} dismissOnBackdrop={!busy} className="vesko-mk-dialog vesko-mk-form" style={{ width: 760, maxHeight: "88vh" }}>
      <h2 className="vesko-mk-dialog-title">Upgrade {agent.name}</h2>
      {data ? (
        <>
          <p className="vesko-mk-muted">
            Version {data.current_version} → {data.latest_version}. Tick what to take; anything you leave keeps your own version.
          </p>
          {data.changelog.length > 0 ? <VersionList versions={data.changelog} /> : null}
          {changed.length === 0 ? (
            <Notice>Your bot already matches the new version.</Notice>
          ) : (
            changed.map((field) => (
              <div key={field.field} className="vesko-mk-upgrade-field">
                <label className="vesko-mk-check">
                  <input type="checkbox" checked={ticked.has(field.field)} disabled={busy} onChange={() => toggle(field.field)} />
                  <span className="vesko-mk-strong">{UPGRADE_FIELD_LABELS[field.field] ?? field.field}</span>
                </label>
                <div className="vesko-mk-compare">
                  <div>
                    <p className="vesko-mk-label">Yours now</p>
                    <pre className="vesko-mk-value">{upgradeValue(field.field, field.current)}</pre>
                  </div>
                  <div>
                    <p className="vesko-mk-label">New version</p>
                    <pre className="vesko-mk-value">{upgradeValue(field.field, field.latest)}</pre>
                  </div>
                </div>
              </div>
            ))
          )}
        </>
      ) : preview.error ? (
        <Notice tone="error">{errorMessage(preview.error)}</Notice>
      ) : (
        <ListSkeleton rows={3} label="Loading…" />
      )}
      {action.error ? <Notice tone="error">{action.error}</Notice> : null}
      <div className="vesko-mk-dialog-actions">
        <Button variant="secondary" onClick={onClose} disabled={busy}>Cancel</Button>
        <Button onClick={() => data && void take(data)} disabled={busy || !data || (changed.length > 0 && count === 0)}>{busy ? "Upgrading…" : takeLabel(count)}</Button>
      </div>
    </Dialog>
  );
}
