// The full-window wizard that sets up a workspace and hires its first bot: who it is for, a few
// questions, the plan offer, a ready-made bot and its look, its apps, and the hiring sequence.
import { useEffect, useState } from "react";
import { apiClient, useSession } from "../../lib/api/client.js";
import type { BillingSummary, Invite, MarketplaceTemplate, Workspace } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import type { AppChoice } from "../../lib/apps/index.js";
import { onBillingReturn, openInBrowser } from "../../lib/desktop/index.js";
import { detectCountry, trialCountry } from "../../lib/format/country.js";
import { CategoryFilter, useInvites } from "../../lib/hooks/index.js";
import { Button, CardGridSkeleton, Chip, enterMovesOn, Icon, lookColour, OptionCard, RadioDot, randomCharacter, randomColour, UnderlineField } from "../../ui/index.js";
import { PlanPicker } from "../billing/PlanPicker.js";
import { TrialOffer } from "../billing/TrialOffer.js";
import { AppPicker } from "../hire/AppPicker.js";
import { HiringScreen, LookPicker } from "../hiring/index.js";
import { TemplateGrid } from "../hire/TemplateGrid.js";
import { useAction } from "../hire/useAction.js";
import { InviteRow } from "./InviteRow.js";
import { WizardFrame, WizardTitle } from "../hire/WizardFrame.js";
import { hireTemplate, offeredWorkspaceTypes, PERSONAL_WORKSPACE_NAME, templateCharacter, workspaceNameFor, workspaceTypeFor, workspaceTypeInfo, type TemplateHireApi } from "./onboardingLogic.js";

const FOCUS_AREAS = [
  { id: "sales", title: "Outbound sales", detail: "Prospects and sequences", icon: "send" },
  { id: "inbox", title: "Inbox", detail: "Triage, drafts, follow-ups", icon: "bell" },
  { id: "talent", title: "Recruiting", detail: "Sourcing and intros", icon: "crew" },
  { id: "expense", title: "Finance", detail: "Invoices and expenses", icon: "billing" },
  { id: "research", title: "Research", detail: "Briefs and market scans", icon: "search" },
  { id: "dataops", title: "Operations", detail: "CRM and data upkeep", icon: "apps" },
  { id: "support", title: "Customer support", detail: "Answers and tickets", icon: "approvals" },
  { id: "personal", title: "Personal tasks", detail: "Errands, plans, reminders", icon: "profile" },
] as const;

const HEARD_FROM = ["Friend or colleague", "Google search", "YouTube", "X (Twitter)", "LinkedIn", "Instagram", "Reddit", "Newsletter or blog", "Other"];

const PAYMENT_FAILED = "The payment didn't go through, so nothing was charged. Try again or use another payment method.";

interface Draft {
  company: string;
  userType: string | null;
  heardFrom: string;
  heardOther: string;
  focus: string[];
  template: MarketplaceTemplate | null;
  botName: string;
  botLook: string | undefined;
  botColor: string | undefined;
  apps: AppChoice[];
  hiredAgentId: string | null;
}

type Step = "type" | "about" | "plan" | "hire" | "look" | "setup" | "first-run";

export interface OnboardingFlowProps {
  mode?: "onboarding" | "new-workspace";
  workspace: Workspace | null;
  onWorkspaceCreated(workspace: Workspace): void;
  onWorkspaceJoined(invitation: Invite): void;
  onFinish(): void;
  onHired(botId: string): void;
  onSignOut(): void;
  onCancel?(): void;
  onStartFromScratch(): void;
}

export function OnboardingFlow(props: OnboardingFlowProps) {
  const { mode = "onboarding", workspace, onFinish } = props;
  const onCancel = props.onCancel ?? onFinish;
  const [step, setStep] = useState<Step>("type");
  const [draft, setDraft] = useState<Draft>({
    company: "", userType: null, heardFrom: "", heardOther: "", focus: [], template: null,
    botName: "", botLook: undefined, botColor: undefined, apps: [], hiredAgentId: null,
  });
  const [hiredName, setHiredName] = useState<string | null>(null);
  const [hireProblems, setHireProblems] = useState<string[]>([]);
  const change = (patch: Partial<Draft>) => setDraft((d) => ({ ...d, ...patch }));

  const exitFirst = workspace ? { label: "Save and exit", run: onFinish } : mode === "new-workspace" ? { label: "Cancel", run: onCancel } : { label: "Sign out", run: props.onSignOut };

  switch (step) {
    case "type":
      return <TypeStep mode={mode} workspace={workspace} draft={draft} change={change} exit={exitFirst} onJoined={props.onWorkspaceJoined}
        onContinue={() => setStep(workspace ? "plan" : "about")} />;
    case "about":
      return <AboutStep draft={draft} change={change} exit={exitFirst} onBack={() => setStep("type")}
        onCreated={(created) => { props.onWorkspaceCreated(created); setStep("plan"); }} />;
    case "plan":
      if (!workspace) return null;
      return <PlanStep workspace={workspace} exit={mode === "new-workspace" ? { label: "Finish later", run: onCancel } : { label: "Sign out", run: props.onSignOut }}
        onBack={() => setStep("type")} onNext={() => setStep("hire")} />;
    case "hire":
      return <HireList draft={draft} onFinish={onFinish} onBack={() => setStep("plan")} onStartFromScratch={props.onStartFromScratch}
        onChoose={(template) => {
          if (draft.template?.id !== template.id) change({ template, botName: template.name, botLook: randomCharacter(), botColor: randomColour() });
          setStep("look");
        }} />;
    case "look": {
      const template = draft.template;
      if (!template) return null;
      return (
        <WizardFrame onExit={onFinish} exitLabel="Save and exit" progress={{ at: 4, of: 5 }} screenKey="look"
          footer={<>
            <Button variant="outline" onClick={() => setStep("hire")}>Back</Button>
            <Button disabled={draft.botName.trim() === ""} onClick={() => setStep("setup")}>Continue</Button>
          </>}>
          <WizardTitle title={`Make ${template.name} yours`} subtitle="Pick how it looks and what it's called. It does the same job either way." centred />
          <LookPicker character={draft.botLook ?? "chief"} colour={draft.botColor} name={draft.botName}
            onEnter={draft.botName.trim() === "" ? null : () => setStep("setup")}
            onCharacterChange={(botLook) => change({ botLook })} onColourChange={(botColor) => change({ botColor })} onNameChange={(botName) => change({ botName })} />
        </WizardFrame>
      );
    }
    case "setup":
      return <SetupStep workspace={workspace} draft={draft} change={change} onFinish={onFinish} onBack={() => setStep("hire")}
        onHired={(agentId, name, problems) => { change({ hiredAgentId: agentId }); setHiredName(name); setHireProblems(problems); setStep("first-run"); }} />;
    case "first-run": {
      const name = hiredName ?? (draft.botName.trim() || draft.template?.name || "Your bot");
      const character = draft.botLook ?? templateCharacter(draft.template) ?? "chief";
      const tint = draft.botLook && draft.botColor ? lookColour({ character: draft.botLook, colour: draft.botColor }) : undefined;
      return (
        <>
          <HiringScreen grandEntry name={name} character={character} tint={tint}
            onOpen={() => (draft.hiredAgentId ? props.onHired(draft.hiredAgentId) : onFinish())} />
          {hireProblems.length > 0 ? (
            <div role="alert" className="vesko-o-problems">{hireProblems.map((p) => <p key={p}>{p}</p>)}</div>
          ) : null}
        </>
      );
    }
  }
}

interface Exit {
  label: string;
  run(): void;
}

function TypeStep({ mode, workspace, draft, change, exit, onContinue, onJoined }: {
  mode: string; workspace: Workspace | null; draft: Draft; change(p: Partial<Draft>): void; exit: Exit; onContinue(): void; onJoined(invite: Invite): void;
}) {
  const userId = useSession(apiClient().session)?.user.id ?? null;
  const country = useState(() => detectCountry())[0];
  const plans = useResource(workspace ? null : `setup-plans:${country}`, () => apiClient().billingApi.plans({ country }));
  const invites = useInvites(apiClient().organizationsApi, workspace ? null : userId);
  const types = offeredWorkspaceTypes(plans.data);
  const name = workspaceNameFor(draft.userType, draft.company);
  const canContinue = workspace !== null || (draft.userType !== null && [...name].length >= 2);
  const pending = !workspace ? (invites.invites ?? []) : [];

  return (
    <WizardFrame onExit={exit.run} exitLabel={exit.label} progress={{ at: 1, of: 5 }} screenKey="type">
      {pending.length > 0 ? (
        <section className="vesko-w-section" aria-label="You're invited">
          <h2>You're invited</h2>
          {pending.map((invite) => <InviteRow key={invite.member_id} invite={invite} accept={invites.accept} decline={invites.decline} onJoined={onJoined} />)}
          <p className="vesko-w-note">Or set up a workspace of your own.</p>
        </section>
      ) : null}
      <WizardTitle
        title={mode === "new-workspace" ? "Set up a new workspace" : "Set up your workspace"}
        subtitle={mode === "new-workspace" ? "Its own crew and members. You can switch between workspaces any time." : "Where your bots live and work. Pick who it's for."} />
      {workspace ? (
        <div className="vesko-w-section">
          <UnderlineField id="workspace-name" label="Workspace name" value={workspace.name} disabled readOnly />
          <p className="vesko-w-note">Your workspace is set up. Renaming it isn't available yet.</p>
        </div>
      ) : (
        <section className="vesko-w-section">
          <h2 id="who-for">Who is it for?</h2>
          {!plans.data && plans.error ? (
            <div role="alert" className="vesko-w-row">
              <p className="vesko-w-error">{errorMessage(plans.error)}</p>
              <Button size="sm" variant="outline" onClick={plans.reload}>Try again</Button>
            </div>
          ) : !plans.data ? (
            <div role="status" aria-label="Loading workspace types" className="vesko-w-section">
              <div className="vk-skeleton" style={{ height: 68, borderRadius: 14 }} />
              <div className="vk-skeleton" style={{ height: 68, borderRadius: 14 }} />
            </div>
          ) : types.length === 0 ? (
            <p className="vesko-w-note">Workspaces can't be set up right now. Check back soon.</p>
          ) : (
            <div role="radiogroup" aria-labelledby="who-for" className="vesko-w-section">
              {types.map((type) => {
                const info = workspaceTypeInfo(type);
                const chosen = draft.userType === type;
                return (
                  <OptionCard key={type} role="radio" aria-checked={chosen} aria-pressed={undefined} selected={chosen} className="vesko-w-option" onClick={() => change({ userType: type })}>
                    <span className={chosen ? "vesko-w-tile vesko-w-tile-on" : "vesko-w-tile"}><Icon name={info.icon} size={20} /></span>
                    <span className="vesko-w-option-text">
                      <span className="vesko-w-option-title">{info.title}</span>
                      {info.detail ? <span className="vesko-w-option-detail">{info.detail}</span> : null}
                    </span>
                    <RadioDot checked={chosen} />
                  </OptionCard>
                );
              })}
            </div>
          )}
          {draft.userType && draft.userType !== "INDIVIDUAL" ? (
            <UnderlineField id="workspace-name" label="Workspace name" size="lg" autoFocus placeholder="Acme Inc." maxLength={255}
              value={draft.company} onChange={(e) => change({ company: e.target.value })} onKeyDown={enterMovesOn(canContinue ? onContinue : null)} />
          ) : draft.userType === "INDIVIDUAL" ? (
            <p className="vesko-w-note">It's called “{PERSONAL_WORKSPACE_NAME}”, just for you. You won't be able to invite people to it.</p>
          ) : null}
        </section>
      )}
      <div className="vesko-w-end">
        <Button size="lg" disabled={!canContinue} onClick={onContinue}>Continue</Button>
      </div>
    </WizardFrame>
  );
}


function AboutStep({ draft, change, exit, onBack, onCreated }: { draft: Draft; change(p: Partial<Draft>): void; exit: Exit; onBack(): void; onCreated(w: Workspace): void }) {
  const { busy, error, run } = useAction();
  const create = () =>
    run(async () => {
      const created = await apiClient().organizationsApi.create({ name: workspaceNameFor(draft.userType, draft.company), type: workspaceTypeFor(draft.userType ?? "TEAM") });
      onCreated(created);
    });
  return (
    <WizardFrame onExit={exit.run} exitLabel={exit.label} progress={{ at: 2, of: 5 }} screenKey="about">
      <WizardTitle title="A little about you" subtitle="So we can set Vesko up around what you do. It takes a few seconds." />
      <section className="vesko-w-section">
        <h2 id="heard-from">How did you hear about Vesko?</h2>
        <div role="group" aria-labelledby="heard-from" className="vesko-w-chips">
          {HEARD_FROM.map((option) => (
            <Chip key={option} selected={draft.heardFrom === option} aria-pressed={draft.heardFrom === option} onClick={() => change({ heardFrom: option })}>{option}</Chip>
          ))}
        </div>
        {draft.heardFrom === "Other" ? (
          <UnderlineField id="heard-other" label="Where was it?" autoFocus placeholder="A podcast, an event, …" value={draft.heardOther} onChange={(e) => change({ heardOther: e.target.value })} onKeyDown={enterMovesOn(busy ? null : () => void create())} />
        ) : null}
      </section>
      <section className="vesko-w-section">
        <h2>What do you want Vesko to do for you? <span className="vesko-w-note">Pick any</span></h2>
        <div className="vesko-w-grid vesko-w-grid-640">
          {FOCUS_AREAS.map((area) => {
            const on = draft.focus.includes(area.id);
            return (
              <OptionCard key={area.id} selected={on} className="vesko-w-option"
                onClick={() => change({ focus: on ? draft.focus.filter((f) => f !== area.id) : [...draft.focus, area.id] })}>
                <span className={on ? "vesko-w-tile vesko-w-tile-on" : "vesko-w-tile"}><Icon name={area.icon} size={18} /></span>
                <span className="vesko-w-option-text">
                  <span className="vesko-w-option-title">{area.title}</span>
                  <span className="vesko-w-option-detail">{area.detail}</span>
                </span>
              </OptionCard>
            );
          })}
        </div>
      </section>
      {error ? <p role="alert" className="vesko-w-error">{error}</p> : null}
      <div className="vesko-w-end">
        <Button variant="outline" size="lg" disabled={busy} onClick={onBack}>Back</Button>
        <Button size="lg" disabled={busy} onClick={() => void create()}>{busy ? "Setting up your workspace…" : "Continue"}</Button>
      </div>
    </WizardFrame>
  );
}

function PlanStep({ workspace, exit, onBack, onNext }: { workspace: Workspace; exit: Exit; onBack(): void; onNext(): void }) {
  const summary = useResource<BillingSummary>(`billing:${workspace.id}`, () => apiClient().billingApi.summary(workspace.id));
  const [error, setError] = useState<string | null>(null);
  const { reload, setData } = summary;
  useEffect(() => {
    const onFocus = () => reload();
    window.addEventListener("focus", onFocus);
    const stop = onBillingReturn(({ status }) => {
      if (status === "failed" || status === "cancelled") setError(PAYMENT_FAILED);
      reload();
    });
    return () => {
      window.removeEventListener("focus", onFocus);
      stop();
    };
  }, [reload]);

  const data = summary.data;
  let body;
  if (!data && summary.error) {
    body = (
      <div role="alert" className="vesko-w-row">
        <p className="vesko-w-error">We couldn't load this workspace's billing. Check your connection and try again.</p>
        <Button size="sm" variant="outline" onClick={reload}>Try again</Button>
      </div>
    );
  } else if (!data) {
    body = <CardGridSkeleton cards={3} label="Loading plans…" />;
  } else {
    body = (
      <>
        {data.trial ? (
          <TrialOffer offer={data.trial} workspaceType={workspace.type} footnote={data.enabled ? "Or pick a plan below." : undefined}
            onStart={async () => {
              const next = await apiClient().billingApi.startTrial(workspace.id, { country: trialCountry() });
              setData(() => next);
            }} />
        ) : data.subscription?.status === "TRIALING" ? (
          <p role="status" className="vesko-w-info">Your free trial has started. Welcome to Vesko!</p>
        ) : null}
        {data.enabled ? (
          <PlanPicker workspace={workspace} summary={data} onCheckout={(url) => { setError(null); void openInBrowser(url, { showLink: true }); }} />
        ) : null}
      </>
    );
  }
  return (
    <WizardFrame onExit={exit.run} exitLabel={exit.label} progress={{ at: 3, of: 5 }} width="wide" screenKey="plan"
      footer={<>
        <Button variant="outline" onClick={onBack}>Back</Button>
        <p className="vesko-w-foot-note">You can change plans or cancel any time.</p>
        <Button onClick={onNext}>Hire your first bot</Button>
      </>}>
      <WizardTitle title="Choose a plan" centred />
      {error ? <p role="alert" className="vesko-w-error">{error}</p> : null}
      {body}
    </WizardFrame>
  );
}

function HireList({ draft, onFinish, onBack, onChoose, onStartFromScratch }: {
  draft: Draft; onFinish(): void; onBack(): void; onChoose(t: MarketplaceTemplate): void; onStartFromScratch(): void;
}) {
  const [category, setCategory] = useState("");
  const list = useResource(`marketplace:setup:${category}`, () => apiClient().marketplaceApi.list({ scope: "official", category: category || null }));
  return (
    <WizardFrame onExit={onFinish} exitLabel="Save and exit" progress={{ at: 4, of: 5 }} width="wide" screenKey="hire"
      footer={<>
        <Button variant="outline" onClick={onBack}>Back</Button>
        <p className="vesko-w-foot-note">Pick a bot to make it yours.</p>
        <span />
      </>}>
      <WizardTitle title="Hire your first bot" subtitle="Start from a ready-made bot. You can rename it and change what it does later." />
      <CategoryFilter value={category} onChange={setCategory} />
      <TemplateGrid list={list} loading={<CardGridSkeleton cards={4} label="Loading bots…" />} empty="No ready-made bots in this category yet."
        isChosen={(template) => draft.template?.id === template.id} onChoose={onChoose} />
      <OptionCard dashed className="vesko-w-option" onClick={onStartFromScratch}>
        <span className="vesko-w-tile vesko-w-round"><Icon name="new-bot" size={20} /></span>
        <span className="vesko-w-option-text">
          <span className="vesko-w-option-title">Start from scratch</span>
          <span className="vesko-w-option-detail">Describe the job in your own words.</span>
        </span>
      </OptionCard>
    </WizardFrame>
  );
}

const hireApi = (): TemplateHireApi => {
  const client = apiClient();
  return {
    install: client.marketplaceApi.install,
    get: client.marketplaceApi.get,
    update: client.agentsApi.update as TemplateHireApi["update"],
    agentServers: client.mcpApi.agentServers as unknown as TemplateHireApi["agentServers"],
    setAgentServers: client.mcpApi.setAgentServers as unknown as TemplateHireApi["setAgentServers"],
  };
};

function SetupStep({ workspace, draft, change, onFinish, onBack, onHired }: {
  workspace: Workspace | null; draft: Draft; change(p: Partial<Draft>): void; onFinish(): void; onBack(): void; onHired(agentId: string, name: string, problems: string[]): void;
}) {
  const { busy, error, run } = useAction();
  const name = draft.botName.trim() || draft.template?.name || "your bot";
  const start = () =>
    run(async () => {
      if (!workspace || !draft.template) return;
      const hired = await hireTemplate(hireApi(), {
        template: draft.template, orgId: workspace.id, name: draft.botName, character: draft.botLook, colour: draft.botColor, apps: draft.apps,
      });
      onHired(hired.agentId, hired.name, hired.problems);
    });
  return (
    <WizardFrame onExit={onFinish} exitLabel="Save and exit" progress={{ at: 5, of: 5 }} working={busy} screenKey="setup"
      footer={<>
        <Button variant="outline" disabled={busy} onClick={onBack}>Back</Button>
        <Button size="lg" disabled={!workspace || !draft.template || busy} onClick={() => void start()}>{busy ? `Hiring ${name}…` : `Start ${name}`}</Button>
      </>}>
      <WizardTitle title={`Set up ${name}`} subtitle="The apps it can use. It can only touch what you turn on here." />
      {workspace ? <AppPicker workspace={workspace} picks={draft.apps} onChange={(apps) => change({ apps })} /> : null}
      {error ? <p role="alert" className="vesko-w-error">{error}</p> : null}
    </WizardFrame>
  );
}
