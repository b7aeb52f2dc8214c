// The small dialogs of the crew list's departments and pins: create or rename a department,
// confirm its deletion, and pin a bot, group or department to the top.

import { useState, type ReactNode } from "react";
import { errorMessage, type Department, type Group } from "../../lib/api/index.js";
import { DialogFrame, FormFooter, useSave } from "./dialogFrame.js";
import type { PinKind } from "../../lib/hooks/index.js";
import { Icon } from "../../ui/Icon.js";
import { ConfirmDialog, Dialog, SearchField, TextField } from "../../ui/primitives/index.js";
import { BotFace } from "../chat/BotFace.js";
import { ErrorLine } from "../common/parts.js";
import type { CrewMember } from "./crewLogic.js";

export const DEPARTMENT_NAME_MAX = 60;

export { DialogFrame, FormFooter, useSave } from "./dialogFrame.js";

export function DepartmentDialog({ initialName, onSave, onClose }: { initialName?: string; onSave: (name: string) => Promise<unknown>; onClose: () => void }) {
  const renaming = initialName !== undefined;
  const [name, setName] = useState(initialName ?? "");
  const save = useSave();
  const title = renaming ? "Rename department" : "Create department";
  const submit = () => {
    const trimmed = name.trim();
    if (trimmed === "") {
      save.setError("Give the department a name.");
      return;
    }
    void save.run(() => onSave(trimmed), onClose);
  };
  return (
    <DialogFrame
      label={title}
      title={title}
      lead={renaming ? undefined : "A section of the crew list for a team's bots and groups. Everyone in the workspace sees it."}
      width={420}
      busy={save.busy}
      onClose={onClose}
      onSubmit={submit}
      footer={<FormFooter busy={save.busy} label={renaming ? "Rename" : "Create department"} busyLabel="Saving…" onCancel={onClose} />}
    >
      <TextField label="Name" value={name} maxLength={DEPARTMENT_NAME_MAX} placeholder="Sales" autoFocus onChange={(event) => setName(event.target.value)} />
      {save.error && <ErrorLine>{save.error}</ErrorLine>}
    </DialogFrame>
  );
}

export function DeleteDepartmentDialog({ department, onDelete, onClose }: { department: Pick<Department, "id" | "name">; onDelete: (id: string) => Promise<unknown>; onClose: () => void }) {
  return (
    <ConfirmDialog
      title={`Delete ${department.name}?`}
      text="Its bots and groups stay, outside any department, for everyone in the workspace."
      confirmLabel="Delete department"
      busyLabel="Deleting…"
      onConfirm={async () => {
        await onDelete(department.id);
        onClose();
      }}
      onClose={onClose}
    />
  );
}

export interface PinCandidate {
  kind: PinKind;
  id: string;
  name: string;
  detail: string;
  face: ReactNode;
}

/** Bots, then groups, then departments. */
export function pinCandidates(crew: readonly CrewMember[], groups: readonly Group[], departments: readonly Department[]): PinCandidate[] {
  return [
    ...crew.map((m) => ({ kind: "bot" as const, id: m.id, name: m.name, detail: m.role || "Bot", face: <BotFace color={m.color} size={26} expression="idle" /> })),
    ...groups.map((g) => ({ kind: "group" as const, id: g.id, name: g.name, detail: `Group · ${g.bots.length} bots`, face: <Icon name="crew" size={20} /> })),
    ...departments.map((d) => ({ kind: "department" as const, id: d.id, name: d.name, detail: "Department", face: <Icon name="folder" size={20} /> })),
  ];
}

/** The candidates still offered: not pinned yet, and named like the query. */
export function filterPinCandidates<C extends Pick<PinCandidate, "kind" | "id" | "name">>(candidates: readonly C[], query: string, isPinned: (kind: PinKind, id: string) => boolean): C[] {
  const q = query.trim().toLowerCase();
  return candidates.filter((c) => !isPinned(c.kind, c.id) && c.name.toLowerCase().includes(q));
}

export function AddPinDialog({ crew, groups, departments, isPinned, onPin, onClose }: { crew: readonly CrewMember[]; groups: readonly Group[]; departments: readonly Department[]; isPinned: (kind: PinKind, id: string) => boolean; onPin: (kind: PinKind, id: string) => Promise<unknown>; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shown = filterPinCandidates(pinCandidates(crew, groups, departments), query, isPinned);
  // The dialog stays open until the pin is made, so a refusal can be shown here.
  const pin = async (candidate: PinCandidate) => {
    setBusy(`${candidate.kind}:${candidate.id}`);
    setError(null);
    try {
      await onPin(candidate.kind, candidate.id);
      onClose();
    } catch (failure) {
      setError(errorMessage(failure));
      setBusy(null);
    }
  };
  return (
    <Dialog label="Add pin" onClose={onClose} align="top" dismissOnBackdrop={busy === null} dismissOnEscape={busy === null} className="vesko-crew-dialog" style={{ width: 460, maxWidth: "calc(100vw - 32px)", maxHeight: "70vh" }}>
      <div className="vesko-crew-dialog-head">
        <h2 className="vk-confirm-title">Add pin</h2>
        <SearchField aria-label="Search bots, groups and departments" placeholder="Search bots, groups and departments" value={query} autoFocus onChange={(event) => setQuery(event.target.value)} />
      </div>
      {error && <ErrorLine>{error}</ErrorLine>}
      <ul className="vesko-crew-dialog-body vesko-pin-list">
        {shown.length === 0 ? (
          <li className="vesko-muted">{`Nothing left to pin${query !== "" ? " that matches" : ""}.`}</li>
        ) : (
          shown.map((c) => (
            <li key={`${c.kind}:${c.id}`}>
              <button type="button" className="vesko-pin-candidate" disabled={busy !== null} aria-busy={busy === `${c.kind}:${c.id}` || undefined} onClick={() => void pin(c)}>
                <span className="vesko-pin-face">{c.face}</span>
                <span className="vesko-pin-text">
                  <span className="vesko-ellipsis">{c.name}</span>
                  <span className="vesko-muted vesko-ellipsis">{c.detail}</span>
                </span>
                <Icon name="pin" size={16} />
              </button>
            </li>
          ))
        )}
      </ul>
    </Dialog>
  );
}
