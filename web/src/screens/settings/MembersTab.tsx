// The people of a workspace: the list with roles and statuses, invites, and the seats strip.
import { useState } from "react";
import { apiClient, useSession } from "../../lib/api/client.js";
import type { BillingSummary, Member, Workspace, WorkspaceDetail } from "../../lib/api/records.js";
import { canChangeRoles, canManageMember, displayName, errorMessage, initials, isEmail, MEMBER_STATUS_LABELS, ROLE_LABELS } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { Button, Chip, ConfirmDialog, InitialsAvatar, ListSkeleton, StatusBadge, TextField, cx } from "../../ui/primitives/index.js";
import { useAction } from "../hire/useAction.js";
import { LoadError, SettingsHeading } from "./parts.js";

export const canManageMembers = (workspace: Pick<Workspace, "type" | "role">) =>
  workspace.type === "TEAM" && (workspace.role === "OWNER" || workspace.role === "ADMIN");

/** Whether the signed-in user may act on a member's row. */
export function canActOn(workspace: Pick<Workspace, "type" | "role">, member: Pick<Member, "user_id" | "role">, me: string | null): boolean {
  return canManageMembers(workspace) && member.user_id !== me && canManageMember(workspace.role, member.role);
}

export function MembersTab({ workspace, onOpenBilling }: { workspace: Workspace; onOpenBilling(): void }) {
  const me = useSession()?.user.id ?? null;
  const api = apiClient().organizationsApi;
  const detail = useResource<WorkspaceDetail>(`workspace:${workspace.id}`, () => api.detail(workspace.id));
  const team = workspace.type === "TEAM";
  const billing = useResource<BillingSummary>(team ? `billing:${workspace.id}` : null, () => apiClient().billingApi.summary(workspace.id));
  const manager = canManageMembers(workspace);
  const [inviting, setInviting] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [running, setRunning] = useState<string | null>(null);
  const [removing, setRemoving] = useState<Member | null>(null);

  const replace = (member: Member) =>
    detail.setData((now) => (now ? { ...now, members: now.members.map((m) => (m.id === member.id ? member : m)) } : now));
  const change = async (member: Member, send: () => Promise<Member>) => {
    setRunning(member.id);
    setActionError(null);
    try {
      replace(await send());
    } catch (failure) {
      setActionError(errorMessage(failure));
    } finally {
      setRunning(null);
    }
  };

  const summary = billing.data;
  const subscription = summary?.subscription;
  const seatsShown = !!summary?.enabled && !!subscription && (subscription.status === "ACTIVE" || subscription.status === "ON_HOLD");

  return (
    <>
      <SettingsHeading title="Members" actions={manager ? (
        inviting ? <Button variant="secondary" onClick={() => setInviting(false)}>Done</Button> : <Button onClick={() => setInviting(true)}>Invite</Button>
      ) : undefined} />
      {manager && inviting ? (
        <InviteForm canInviteAdmin={canChangeRoles(workspace.role)} onInvite={async (invite) => {
          const member = await api.addMember(workspace.id, invite);
          detail.setData((now) => (now ? { ...now, members: [...now.members, member] } : now));
          billing.reload();
        }} />
      ) : null}
      {seatsShown && summary && subscription ? (
        <div className={cx("vesko-st-strip", summary.seats_free <= 0 && "vesko-st-strip-full")}>
          <p className="vesko-st-grow vesko-st-info">
            {summary.seats_used} of {subscription.seats} seats in use
            {summary.seats_free <= 0 ? ". Buy a seat to invite someone." : ` · ${summary.seats_free} free`}
          </p>
          {manager ? <Button size="sm" variant={summary.seats_free <= 0 ? "primary" : "outline"} onClick={onOpenBilling}>Buy seats</Button> : null}
        </div>
      ) : null}
      {workspace.type === "INDIVIDUAL" ? <p className="vesko-st-muted">{workspace.name} is a personal workspace, so it's just you.</p> : null}
      {actionError ? <p role="alert" className="vesko-st-error">{actionError}</p> : null}
      {detail.data ? (
        <div className="vesko-st-list">
          {detail.data.members.map((member) => {
            const name = displayName(member);
            return (
              <MemberRow key={member.id} initials={initials(name)} name={name} email={member.email}
                roleLabel={ROLE_LABELS[member.role]} statusLabel={MEMBER_STATUS_LABELS[member.status]}
                actions={canActOn(workspace, member, me) ? (
                  <MemberActions member={member} canChangeRole={canChangeRoles(workspace.role)} busy={running === member.id}
                    onRole={(role) => void change(member, () => api.updateMemberRole(workspace.id, member.id, { role }))}
                    onStatus={(status) => void change(member, () => api.updateMemberStatus(workspace.id, member.id, { status }))}
                    onRemove={() => setRemoving(member)} />
                ) : null} />
            );
          })}
        </div>
      ) : detail.error ? (
        <LoadError error={detail.error} onRetry={detail.reload} />
      ) : (
        <ListSkeleton rows={4} avatar label="Loading members…" />
      )}
      {team ? <p className="vesko-st-muted">Owners and admins can invite people and change what they can do. Only the owner can make someone an admin.</p> : null}
      {removing ? (
        <ConfirmDialog
          title={removing.status === "PENDING_INVITE" ? `Cancel ${displayName(removing)}'s invite?` : `Remove ${displayName(removing)}?`}
          confirmLabel={removing.status === "PENDING_INVITE" ? "Cancel invite" : "Remove"}
          busyLabel="Removing…"
          text={`They lose access to ${workspace.name} and its bots. You can invite them again later.`}
          onClose={() => setRemoving(null)}
          onConfirm={async () => {
            await api.removeMember(workspace.id, removing.id);
            detail.setData((now) => (now ? { ...now, members: now.members.filter((m) => m.id !== removing.id) } : now));
            setRemoving(null);
            billing.reload();
          }}
        />
      ) : null}
    </>
  );
}

export function MemberRow({ initials: letters, name, email, roleLabel, statusLabel, actions }: {
  initials: string; name: string; email: string; roleLabel: string; statusLabel?: string; actions?: React.ReactNode;
}) {
  return (
    <div className="vesko-st-member" role="group" aria-label={name}>
      <InitialsAvatar initials={letters} />
      <div className="vesko-st-member-text">
        <p className="vesko-st-member-name">
          {name}
          {statusLabel ? <StatusBadge tone="neutral">{statusLabel}</StatusBadge> : null}
        </p>
        <p className="vesko-st-muted">{email}</p>
      </div>
      <span className="vesko-st-muted">{roleLabel}</span>
      {actions}
    </div>
  );
}

export function MemberActions({ member, canChangeRole, busy, onRole, onStatus, onRemove }: {
  member: Member; canChangeRole: boolean; busy: boolean; onRole(role: "ADMIN" | "MEMBER"): void; onStatus(status: "ACTIVE" | "SUSPENDED"): void; onRemove(): void;
}) {
  const pending = member.status === "PENDING_INVITE";
  return (
    <div className="vesko-st-actions">
      {canChangeRole && !pending ? (
        <Button size="sm" variant="outline" disabled={busy} onClick={() => onRole(member.role === "ADMIN" ? "MEMBER" : "ADMIN")}>
          {member.role === "ADMIN" ? "Make member" : "Make admin"}
        </Button>
      ) : null}
      {!pending ? (
        <Button size="sm" variant="outline" disabled={busy} onClick={() => onStatus(member.status === "SUSPENDED" ? "ACTIVE" : "SUSPENDED")}>
          {member.status === "SUSPENDED" ? "Reactivate" : "Suspend"}
        </Button>
      ) : null}
      <Button size="sm" variant="danger" disabled={busy} onClick={onRemove}>{pending ? "Cancel invite" : "Remove"}</Button>
    </div>
  );
}

export function InviteForm({ canInviteAdmin, onInvite }: { canInviteAdmin: boolean; onInvite(invite: { email: string; role: "ADMIN" | "MEMBER" }): Promise<void> }) {
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<"ADMIN" | "MEMBER">("MEMBER");
  const [info, setInfo] = useState<string | null>(null);
  const { busy, error, setError, run } = useAction();
  const address = email.trim();
  const submit = () =>
    run(async () => {
      await onInvite({ email: address, role: canInviteAdmin ? role : "MEMBER" });
      setEmail("");
      setInfo(`We emailed ${address} an invite. They can also find it in Settings → Workspaces, or when they first set up Vesko.`);
    }).then(() => undefined);
  return (
    <form className="vesko-st-invite" onSubmit={(event) => { event.preventDefault(); if (isEmail(address) && !busy) void submit(); }}>
      <TextField label="Email" type="email" autoFocus placeholder="name@company.com" value={email}
        onChange={(event) => { setEmail(event.target.value); setError(null); setInfo(null); }} />
      {canInviteAdmin ? (
        <div className="vesko-st-chips" role="radiogroup" aria-label="Role">
          {(["MEMBER", "ADMIN"] as const).map((value) => (
            <Chip key={value} role="radio" aria-checked={role === value} selected={role === value} onClick={() => setRole(value)}>{ROLE_LABELS[value]}</Chip>
          ))}
        </div>
      ) : null}
      <div><Button type="submit" disabled={busy || !isEmail(address)}>{busy ? "Inviting…" : "Invite"}</Button></div>
      {error ? <p role="alert" className="vesko-st-error">{error}</p>
        : info ? <p role="status" className="vesko-st-info">{info}</p>
        : <p className="vesko-st-muted">They need a Vesko account first. Ask them to sign up, then invite them here.</p>}
    </form>
  );
}
