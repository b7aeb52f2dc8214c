// Settings → Security and SSO: changing the password with a code e-mailed to the user (real),
// the workspace's rules and the signed-in devices (sample data).
import { useRef, useState, type FormEvent } from "react";
import { apiClient, useSession } from "../../lib/api/client.js";
import type { CodeSent, Workspace } from "../../lib/api/records.js";
import { AUTH_PROBLEM_TEXT, authProblem, codeExpiredText, errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { formatShortDate } from "../../lib/format/dates.js";
import { formatCountdown, usePasswordReset } from "../../lib/hooks/index.js";
import { Icon } from "../../ui/Icon.js";
import { Button, Chip, ConfirmDialog, StatusBadge, Switch } from "../../ui/primitives/index.js";
import { CodeInput, ErrorLine, Hint, PasswordField } from "../common/parts.js";
import { ResourceView, SettingsCard, SettingsHeading } from "./parts.js";
import { activityLabel } from "./PreferencesLogic.js";
import { SettingRow } from "./PreferencesTabs.js";
import { isManagerRole } from "./SecurityModelKeys.js";
import { RETENTION_CHOICES, sampleStore, type Device, type SamplePlan, type SecurityRules } from "./SecuritySample.js";
import "./Preferences.css";

export function SecurityTab({ workspace }: { workspace: Workspace }) {
  const store = sampleStore();
  const email = useSession()?.user.email ?? "";
  const manages = isManagerRole(workspace);
  // The sample plan has a key of its own, apart from the real billing summary's.
  const rules = useResource<SecurityRules>(`security:${workspace.id}`, () => store.rules(workspace.id));
  const plan = useResource<SamplePlan>(`security-plan:${workspace.id}`, () => store.plan(workspace.id));
  const devices = useResource<Device[]>("devices", () => store.devices());
  const [rulesError, setRulesError] = useState<string | null>(null);
  const [signingOut, setSigningOut] = useState<Device | null>(null);

  const change = async (next: SecurityRules) => {
    const before = rules.data;
    if (!before) return;
    rules.setData(() => next);
    setRulesError(null);
    try {
      const stored = await store.saveRules(workspace.id, next);
      rules.setData(() => stored);
    } catch (failure) {
      rules.setData(() => before);
      setRulesError(errorMessage(failure));
    }
  };

  return (
    <>
      <SettingsHeading title="Security and SSO" sample />
      {email ? (
        <section className="vesko-st-stack" aria-label="Password">
          <h2 className="vesko-st-section-title">Password</h2>
          <ChangePasswordPanel email={email} />
        </section>
      ) : null}
      <section className="vesko-st-stack" aria-label="Workspace rules">
        <h2 className="vesko-st-section-title">Workspace rules</h2>
        {rulesError ? <p role="alert" className="vesko-st-error">{rulesError}</p> : null}
        <ResourceView resource={rules} loadingLabel="Loading security settings…" render={(current) => {
          const sso = plan.data?.sso ?? false;
          return (
            <div className="vesko-st-list">
              <SettingRow title="Require single sign-on (SAML, Okta)" description={sso ? undefined : "Comes with the Enterprise plan."}>
                {sso && manages
                  ? <Switch label="Require SSO" checked={current.ssoRequired} onChange={(on) => void change({ ...current, ssoRequired: on })} />
                  : <span className="vesko-st-muted">{current.ssoRequired ? "On" : "Off"}</span>}
              </SettingRow>
              <SettingRow title="Keep screenshots of every action">
                <div className="vesko-st-chips vesko-st-wrap" role="radiogroup" aria-label="Keep screenshots for">
                  {RETENTION_CHOICES.map((choice) => (
                    <Chip key={choice.days} role="radio" aria-checked={current.screenshotRetentionDays === choice.days} selected={current.screenshotRetentionDays === choice.days}
                      aria-disabled={!manages || undefined}
                      onClick={() => manages && choice.days !== current.screenshotRetentionDays && void change({ ...current, screenshotRetentionDays: choice.days })}>
                      {choice.label}
                    </Chip>
                  ))}
                </div>
              </SettingRow>
              <SettingRow title="Bots ask before spending money"><span className="vesko-st-muted">Always on</span></SettingRow>
              <SettingRow title="Bots ask before deleting anything"><span className="vesko-st-muted">Always on</span></SettingRow>
            </div>
          );
        }} />
        {!manages ? <p className="vesko-st-muted">Only owners and admins can change these.</p> : null}
      </section>
      <section className="vesko-st-stack" aria-label="Signed-in devices">
        <h2 className="vesko-st-section-title">Signed-in devices</h2>
        <ResourceView resource={devices} loadingLabel="Loading devices…" render={(list) => <DeviceList devices={list} onSignOut={setSigningOut} />} />
      </section>
      {signingOut ? (
        <ConfirmDialog
          title={`Sign out ${signingOut.name}?`}
          confirmLabel="Sign out"
          busyLabel="Signing out…"
          text="Vesko on that device signs out the next time it checks in. Signing in again needs your password."
          onClose={() => setSigningOut(null)}
          onConfirm={async () => {
            const next = await store.signOut(signingOut.id);
            devices.setData(() => next);
            setSigningOut(null);
          }}
        />
      ) : null}
    </>
  );
}

export function DeviceList({ devices, onSignOut, now = Date.now() }: { devices: readonly Device[]; onSignOut(device: Device): void; now?: number }) {
  return (
    <div className="vesko-st-list">
      {devices.map((device) => (
        <div key={device.id} className="vesko-st-member" role="group" aria-label={device.name}>
          <Icon name="computer" size={20} />
          <div className="vesko-st-member-text">
            <p className="vesko-st-member-name">{device.name}</p>
            <p className="vesko-st-muted">{device.location} · {activityLabel(device.lastActiveAt, now, formatShortDate)}</p>
          </div>
          {device.current
            ? <StatusBadge tone="working">This device</StatusBadge>
            : <Button size="sm" variant="outline" onClick={() => onSignOut(device)}>Sign out</Button>}
        </div>
      ))}
    </div>
  );
}

export function ChangePasswordPanel({ email }: { email: string }) {
  const [sent, setSent] = useState<CodeSent | null>(null);
  const [changed, setChanged] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (sent) {
    return (
      <SettingsCard>
        <PasswordCodeForm sent={sent} onCancel={() => setSent(null)} onChanged={() => { setSent(null); setChanged(true); }} />
      </SettingsCard>
    );
  }
  const ask = async () => {
    setBusy(true);
    setError(null);
    setChanged(false);
    try {
      setSent(await apiClient().authApi.forgotPassword({ email }));
    } catch (failure) {
      setError(AUTH_PROBLEM_TEXT[authProblem(failure)]);
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingsCard>
      <p className="vesko-st-card-text">We'll email a code to {email} to check it's you.</p>
      {changed ? <p role="status" className="vesko-st-info">Your password is changed. Use the new one next time you sign in.</p> : null}
      {error ? <p role="alert" className="vesko-st-error">{error}</p> : null}
      <div>
        <Button variant="outline" disabled={busy} onClick={() => void ask()}>{busy ? "Sending code…" : "Email me a code"}</Button>
      </div>
    </SettingsCard>
  );
}

export function PasswordCodeForm({ sent, onChanged, onCancel }: { sent: CodeSent; onChanged(): void; onCancel(): void }) {
  const reset = usePasswordReset(apiClient().authApi, sent);
  const passwordRef = useRef<HTMLInputElement>(null);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (await reset.submit()) onChanged();
  };
  const problemShown = reset.problem !== null && reset.problem !== "reset-expired" && !(reset.problem === "password-too-long" && reset.tooLong);
  return (
    <form noValidate className="vesko-st-stack" onSubmit={(event) => void submit(event)}>
      {reset.notice ? <p role="status" className="vesko-st-info">{reset.notice}</p> : null}
      <fieldset className="vesko-st-fieldset" disabled={reset.busy || reset.expired}>
        <legend className="vesko-st-strong">Code from the email to {sent.email}</legend>
        <CodeInput value={reset.code} onChange={reset.setCode} autoFocus invalid={reset.problem === "invalid-code"}
          disabled={reset.busy || reset.expired} onComplete={() => passwordRef.current?.focus()} />
        {reset.expired ? <ErrorLine>{codeExpiredText(reset.lifetime)}</ErrorLine> : <Hint>Expires in {formatCountdown(reset.expiresIn)}.</Hint>}
      </fieldset>
      <PasswordField id="settings-new-password" label="New password" autoComplete="new-password" maxLength={72} disabled={reset.busy}
        inputRef={passwordRef} value={reset.password} onChange={reset.setPassword}
        below={reset.tooLong ? <ErrorLine>{AUTH_PROBLEM_TEXT["password-too-long"]}</ErrorLine> : <Hint>At least 8 characters.</Hint>} />
      {problemShown ? <ErrorLine>{AUTH_PROBLEM_TEXT[reset.problem!]}</ErrorLine> : null}
      <div className="vesko-st-actions">
        {reset.expired ? (
          <Button disabled={reset.busy || reset.resendIn > 0} onClick={() => void reset.sendNew()}>
            {reset.resendIn > 0 ? `Send a new code in ${formatCountdown(reset.resendIn)}` : "Send a new code"}
          </Button>
        ) : (
          <Button type="submit" disabled={reset.busy || !reset.ready}>{reset.busy ? "Changing…" : "Change password"}</Button>
        )}
        <Button variant="outline" onClick={onCancel}>Cancel</Button>
      </div>
    </form>
  );
}
