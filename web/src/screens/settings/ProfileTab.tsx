// The signed-in person: their name, signing out, and closing the account.
import { useState } from "react";
import { apiClient, useSession } from "../../lib/api/client.js";
import type { ProfileAnswer } from "../../lib/api/records.js";
import { useResource } from "../../lib/api/useResource.js";
import { formatLongDate } from "../../lib/format/dates.js";
import { Button, ConfirmDialog, PasswordField, TextField } from "../../ui/primitives/index.js";
import { useAction } from "../hire/useAction.js";
import { LoadError, SettingsCard, SettingsHeading } from "./parts.js";

const NAME_MAX = 100;

/** First letters of the trimmed first and last name, else of the e-mail, else "?". */
export function profileInitials(first: string | null | undefined, last: string | null | undefined, email: string | null | undefined): string {
  const letters = [first, last].map((part) => [...(part ?? "").trim()][0] ?? "").join("");
  if (letters) return letters.toUpperCase();
  return ([...(email ?? "").trim()][0] ?? "?").toUpperCase();
}

/** A name as it is sent: trimmed, so a name of only spaces is an empty one. */
export const cleanName = (text: string) => text.trim();

export function ProfileTab({ onSignOut }: { onSignOut(): void }) {
  const login = useSession();
  const userId = login?.user.id ?? null;
  const profile = useResource<ProfileAnswer>(userId ? `me:${userId}` : null, () => apiClient().userApi.me());
  const saved = profile.data?.profile;
  const [edits, setEdits] = useState<{ first: string; last: string } | null>(null);
  const [done, setDone] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const { busy, error, run } = useAction();

  const first = edits?.first ?? saved?.first_name ?? "";
  const last = edits?.last ?? saved?.last_name ?? "";
  const changed = !!saved && (cleanName(first) !== cleanName(saved.first_name ?? "") || cleanName(last) !== cleanName(saved.last_name ?? ""));
  const edit = (patch: Partial<{ first: string; last: string }>) => {
    setDone(false);
    setEdits({ first, last, ...patch });
  };
  const save = () =>
    run(async () => {
      const answer = await apiClient().userApi.updateProfile({ first_name: cleanName(first), last_name: cleanName(last) });
      profile.setData(() => answer);
      setEdits(null);
      setDone(true);
    });

  const fullName = [saved?.first_name, saved?.last_name].map((part) => (part ?? "").trim()).filter(Boolean).join(" ");
  const email = login?.user.email ?? "";

  return (
    <>
      <SettingsHeading title="Profile" subtitle="Who you are on Vesko. Your name shows to your workspace and your bots." />
      {profile.error && !profile.data ? <LoadError error={profile.error} onRetry={profile.reload} /> : null}
      <SettingsCard>
        <div className="vesko-st-identity">
          <div className="vesko-st-avatar" aria-hidden="true">{profileInitials(saved?.first_name, saved?.last_name, email)}</div>
          <div className="vesko-st-grow">
            <p className="vesko-st-name">{fullName || "Add your name"}</p>
            <p className="vesko-st-muted">{email}</p>
          </div>
          <div className="vesko-st-since">
            <p className="vesko-st-muted">Member since</p>
            <p>{formatLongDate(login?.user.created_at)}</p>
          </div>
        </div>
      </SettingsCard>
      <SettingsCard title="Personal details" description="Your name is what teammates see in the workspace and what bots call you."
        footer={
          <>
            {done ? <span className="vesko-st-muted" role="status">Saved</span> : null}
            <Button disabled={!changed || busy} onClick={() => void save()}>{busy ? "Saving…" : "Save changes"}</Button>
          </>
        }>
        <div className="vesko-st-fields">
          <TextField label="First name" value={first} maxLength={NAME_MAX} disabled={!saved} onChange={(event) => edit({ first: event.target.value })} />
          <TextField label="Last name" value={last} maxLength={NAME_MAX} disabled={!saved} onChange={(event) => edit({ last: event.target.value })} />
        </div>
        <TextField label="Email" value={email} readOnly />
        <p className="vesko-st-muted">You sign in with this email. It can't be changed here.</p>
        {error ? <p role="alert" className="vesko-st-error">{error}</p> : null}
      </SettingsCard>
      <SettingsCard>
        <div className="vesko-st-row">
          <div className="vesko-st-grow">
            <h2 className="vesko-st-card-title">Sign out</h2>
            <p className="vesko-st-card-text">Sign out of Vesko on this computer.</p>
          </div>
          <Button variant="outline" onClick={onSignOut}>Sign out</Button>
        </div>
      </SettingsCard>
      <SettingsCard>
        <div className="vesko-st-row">
          <div className="vesko-st-grow">
            <h2 className="vesko-st-card-title vesko-st-danger">Delete account</h2>
            <p className="vesko-st-card-text">Signs you out everywhere and closes your account. Change your mind within 30 days by signing in again; after that it's gone for good.</p>
          </div>
          <Button variant="outline" className="vesko-st-danger" onClick={() => setDeleting(true)}>Delete account</Button>
        </div>
      </SettingsCard>
      {deleting ? <DeleteAccountDialog onClose={() => setDeleting(false)} onDeleted={onSignOut} /> : null}
    </>
  );
}

export function DeleteAccountDialog({ onClose, onDeleted }: { onClose(): void; onDeleted(): void }) {
  const [password, setPassword] = useState("");
  return (
    <ConfirmDialog
      title="Delete your account?"
      confirmLabel="Delete account"
      busyLabel="Deleting…"
      onClose={onClose}
      onConfirm={async () => {
        await apiClient().userApi.deleteAccount({ password });
        onDeleted();
      }}
      text={
        <>
          <p>
            You're signed out on every device and your account stops working. Sign in again within <strong>30 days</strong> to bring it back with everything in it. After 30 days your email, name and password are deleted for good.
          </p>
          <PasswordField label="Your password" autoFocus autoComplete="current-password" value={password} onChange={(event) => setPassword(event.target.value)} />
        </>
      }
    />
  );
}
