// The full-window wizard that hires a new bot: a ready-made one from the marketplace, or one
// drafted from a job described in the user's own words, shaped, given apps and reviewed.
import { useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { MarketplaceTemplate, Workspace } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { mergeAgentServers } from "../../lib/apps/index.js";
import { CategoryFilter } from "../../lib/hooks/index.js";
import { BotAvatar, Button, Chip, Dialog, formatBotLook, lookColour, OptionCard, randomCharacter, randomColour, SearchField, Switch, UnderlineField, Icon } from "../../ui/index.js";
import { AppPicker } from "../hire/AppPicker.js";
import { HiringScreen, LookPicker } from "../hiring/index.js";
import { TemplateGrid } from "../hire/TemplateGrid.js";
import { useAction } from "../hire/useAction.js";
import { WizardFrame, WizardTitle } from "../hire/WizardFrame.js";
import {
  BRIEF_MAX, BRIEF_MIN_TO_DRAFT, buildHireRequest, draftFromAi, fallbackDraft, mergeDrafted, newDraft, RUN_DAYS, RUN_TIMES, scheduleLine,
  stepProgress, TEXT_MIN_TO_IMPROVE, unansweredRequired, withoutBlankSteps, type BotDraft, type BuilderStepId, type DraftAnswer, type RunDay, type RunTime,
} from "./builderLogic.js";

export interface BotBuilderProps {
  workspace: Workspace;
  initialStep: "pick" | "look";
  onExit(): void;
  onHired(agentId: string): void;
}

const BRIEF_IDEAS = ["Chase unpaid invoices every Friday", "Turn meeting notes into tasks", "Draft replies to support emails", "Tidy the CRM after every call"];

/** One group of AI buttons: its own busy state and error. */
function useAiHelper() {
  const [busy, setBusy] = useState<"improve" | "draft" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async <T,>(kind: "improve" | "draft", call: () => Promise<T>): Promise<T | null> => {
    setBusy(kind);
    setError(null);
    try {
      return await call();
    } catch (failure) {
      setError(errorMessage(failure));
      return null;
    } finally {
      setBusy(null);
    }
  };
  return {
    busy,
    error,
    clearError: () => setError(null),
    canSend: (text: string) => text.trim().length >= TEXT_MIN_TO_IMPROVE,
    improve: async (text: string, name?: string) =>
      (await run("improve", () => apiClient().aiApi.improveInstruction(name ? { text, name } : { text })))?.instruction ?? null,
    draft: (brief: string) => run("draft", () => apiClient().aiApi.draftAgent({ brief }) as Promise<DraftAnswer>),
  };
}

export function BotBuilder({ workspace, initialStep, onExit, onHired }: BotBuilderProps) {
  const [step, setStepRaw] = useState<BuilderStepId>(initialStep);
  const [draft, setDraft] = useState<BotDraft>(() => newDraft());
  const [hiredId, setHiredId] = useState<string | null>(null);
  const [problems, setProblems] = useState<string[]>([]);
  const change = (patch: Partial<BotDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const go = (next: BuilderStepId) => {
    setDraft(withoutBlankSteps);
    setStepRaw(next);
  };
  const frame = { onExit, exitLabel: "Cancel", progress: stepProgress(step) };
  // Enter in the name goes on where the look step's Continue does; the shape step has no single next.
  const look = <LookPicker character={draft.bot} colour={draft.color} name={draft.name}
    onEnter={step === "look" && draft.name.trim() !== "" ? () => go("describe") : null}
    onCharacterChange={(bot) => change({ bot })} onColourChange={(color) => change({ color })} onNameChange={(name) => change({ name: name.slice(0, 60) })} />;

  switch (step) {
    case "pick":
      return <PickStep workspace={workspace} frame={frame} onScratch={() => go("look")}
        onHired={(agentId, name, bot, color) => { change({ name, bot, color }); setHiredId(agentId); setStepRaw("ready"); }} />;
    case "look":
      return (
        <WizardFrame {...frame} screenKey="look" footer={<>
          <Button variant="outline" onClick={() => go("pick")}>Back</Button>
          <Button disabled={draft.name.trim() === ""} onClick={() => go("describe")}>Continue</Button>
        </>}>
          <WizardTitle title="Meet your new bot" subtitle="Pick how it looks and give it a name. Next, tell it what to do." centred />
          {look}
        </WizardFrame>
      );
    case "describe":
      return <DescribeStep draft={draft} change={change} frame={frame} onBack={() => go("look")} onDrafted={() => go("shape")} />;
    case "shape":
      return <ShapeStep draft={draft} change={change} frame={frame} look={look} onBack={() => go("describe")} onNext={() => go("access")} />;
    case "access":
      return (
        <WizardFrame {...frame} width="medium" screenKey="access" footer={<>
          <Button variant="outline" onClick={() => go("shape")}>Back</Button>
          <Button onClick={() => go("review")}>Continue</Button>
        </>}>
          <WizardTitle title="Give it apps" subtitle="It can only touch the apps you turn on here. Connect an account to add one." />
          <AppPicker workspace={workspace} picks={draft.apps} onChange={(apps) => change({ apps })} />
          <ExtraTools keys={draft.toolKeys} onChange={(toolKeys) => change({ toolKeys })} />
        </WizardFrame>
      );
    case "review":
      return <ReviewStep workspace={workspace} draft={draft} change={change} frame={frame} go={go}
        onHired={(id, failed) => { setHiredId(id); setProblems(failed); setStepRaw("ready"); }} />;
    case "ready":
      return (
        <>
          <HiringScreen name={draft.name.trim() || "New bot"} character={draft.bot}
            tint={draft.color ? lookColour({ character: draft.bot, colour: draft.color }) : undefined}
            onOpen={() => hiredId && onHired(hiredId)} />
          {problems.length > 0 ? <div role="alert" className="vesko-o-problems">{problems.map((p) => <p key={p}>{p}</p>)}</div> : null}
        </>
      );
  }
}

interface Frame {
  onExit(): void;
  exitLabel: string;
  progress?: { at: number; of: number };
}

function PickStep({ workspace, frame, onScratch, onHired }: {
  workspace: Workspace; frame: Frame; onScratch(): void; onHired(agentId: string, name: string, bot: string, color: string | undefined): void;
}) {
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("");
  const [chosen, setChosen] = useState<{ template: MarketplaceTemplate; name: string; bot: string; color: string | undefined } | null>(null);
  const { busy, error, run } = useAction();
  const q = search.trim();
  const list = useResource(`marketplace:pick:${q}:${category}`, () => apiClient().marketplaceApi.list({ scope: "official", q: q || null, category: category || null }));

  if (chosen) {
    const hire = () => run(async () => {
      const client = apiClient();
      const agentId = (await client.marketplaceApi.install(chosen.template.id, { org_id: workspace.id })).agent_id;
      const name = chosen.name.trim();
      const icon = formatBotLook({ character: chosen.bot, colour: chosen.color });
      let shown = { name, bot: chosen.bot, color: chosen.color };
      if (name !== chosen.template.name || icon !== chosen.template.icon) {
        try {
          await client.agentsApi.update(agentId, { name, icon });
        } catch {
          // The bot keeps the template's name and look; the hiring screen must say what it has.
          const templateLook = chosen.template.icon.split(":");
          shown = { name: chosen.template.name, bot: templateLook[0] || "chief", color: templateLook[1] };
        }
      }
      onHired(agentId, shown.name, shown.bot, shown.color);
    });
    return (
      <WizardFrame {...frame} working={busy} screenKey="pick-look" footer={<>
        <Button variant="outline" disabled={busy} onClick={() => setChosen(null)}>Back</Button>
        <Button disabled={busy || chosen.name.trim() === ""} onClick={() => void hire()}>{busy ? "Hiring…" : `Hire ${chosen.name.trim() || chosen.template.name}`}</Button>
      </>}>
        <WizardTitle title={`Make ${chosen.template.name} yours`} subtitle="Pick how it looks and what it's called. It does the same job either way." centred />
        <LookPicker character={chosen.bot} colour={chosen.color} name={chosen.name}
          onEnter={busy || chosen.name.trim() === "" ? null : () => void hire()}
          onCharacterChange={(bot) => setChosen({ ...chosen, bot })} onColourChange={(color) => setChosen({ ...chosen, color })} onNameChange={(name) => setChosen({ ...chosen, name })} />
        {error ? <p role="alert" className="vesko-w-error">{error}</p> : null}
      </WizardFrame>
    );
  }

  return (
    <WizardFrame {...frame} width="wide" screenKey="pick" footer={<p className="vesko-w-foot-note">Pick a bot to make it yours. You get your own copy, and can change everything about it later.</p>}>
      <WizardTitle title="Hire a new bot" subtitle="Write the job yourself, or hire one we've set up. You can change everything later." />
      <OptionCard dashed className="vesko-w-option" onClick={onScratch}>
        <span className="vesko-w-tile vesko-w-round"><Icon name="new-bot" size={20} /></span>
        <span className="vesko-w-option-text">
          <span className="vesko-w-option-title">Start from scratch</span>
          <span className="vesko-w-option-detail">Describe any job in your own words. Vesko drafts the bot for you to check.</span>
        </span>
      </OptionCard>
      <p className="vesko-w-note" role="separator">or hire a ready-made bot</p>
      <SearchField placeholder="Search bots" aria-label="Search bots" value={search} onChange={(e) => setSearch(e.target.value)} />
      <CategoryFilter value={category} onChange={setCategory} />
      <TemplateGrid list={list} loading={<p role="status" className="vesko-w-note">Loading bots…</p>} showCheck={false} isChosen={() => false}
        empty="No ready-made bot matches. Try another category, start from scratch, or look in the Marketplace."
        onChoose={(template) => setChosen({ template, name: template.name, bot: randomCharacter(), color: randomColour() })} />
    </WizardFrame>
  );
}

function DescribeStep({ draft, change, frame, onBack, onDrafted }: { draft: BotDraft; change(p: Partial<BotDraft>): void; frame: Frame; onBack(): void; onDrafted(): void }) {
  const ai = useAiHelper();
  const [undo, setUndo] = useState<string | null>(null);
  const setBrief = (brief: string) => {
    setUndo(null);
    change({ brief: brief.slice(0, BRIEF_MAX) });
  };
  const draftIt = async () => {
    const answer = await ai.draft(draft.brief);
    const parts = answer ? draftFromAi(draft.brief, answer) : fallbackDraft(draft.brief, draft.time);
    change(mergeDrafted(draft, parts));
    onDrafted();
  };
  return (
    <WizardFrame {...frame} width="medium" screenKey="describe" footer={<>
      <Button variant="outline" onClick={onBack}>Back</Button>
      <Button disabled={draft.brief.trim().length < BRIEF_MIN_TO_DRAFT || ai.busy !== null} onClick={() => void draftIt()}>
        {ai.busy === "draft" ? "Drafting your bot…" : "Draft my bot"}
      </Button>
    </>}>
      <WizardTitle title="What should this bot do?" subtitle="Brief it like a new hire. Vesko turns this into a bot you can check before it starts." />
      <div className="vesko-d-brief">
        <label htmlFor="bot-brief" className="vesko-w-option-title">The job, in your own words</label>
        <textarea id="bot-brief" rows={7} autoFocus maxLength={BRIEF_MAX} value={draft.brief} onChange={(e) => setBrief(e.target.value)}
          placeholder="Every Monday, check our competitors' websites and send me a short summary in Slack of anything that changed." />
        {draft.attachments.length > 0 ? (
          <div className="vesko-w-chips">
            {draft.attachments.map((name) => (
              <Chip key={name} aria-label={`Remove ${name}`} onClick={() => change({ attachments: draft.attachments.filter((a) => a !== name) })}>{name} ×</Chip>
            ))}
          </div>
        ) : null}
        <div className="vesko-d-bar">
          <label className="vk-button vk-button-outline vk-button-sm">
            Attach an example
            <input type="file" multiple hidden onChange={(e) => {
              const names = [...(e.target.files ?? [])].map((f) => f.name);
              change({ attachments: [...draft.attachments, ...names.filter((n) => !draft.attachments.includes(n))] });
              e.target.value = "";
            }} />
          </label>
          <span>{draft.brief.length} / 2000</span>
        </div>
      </div>
      <div className="vesko-w-row">
        <Button variant="outline" size="sm" disabled={!ai.canSend(draft.brief) || ai.busy !== null}
          onClick={async () => {
            const before = draft.brief;
            const better = await ai.improve(before);
            if (better !== null) {
              change({ brief: better.slice(0, BRIEF_MAX) });
              setUndo(before);
            }
          }}>{ai.busy === "improve" ? "Improving…" : "Improve with AI"}</Button>
        {undo !== null ? <Button variant="outline" size="sm" onClick={() => { change({ brief: undo }); setUndo(null); }}>Undo</Button> : null}
        <span className="vesko-w-note">{undo !== null ? "Rewritten by Vesko. Change anything, or undo." : "Write it roughly; Vesko can tidy it into clear steps."}</span>
      </div>
      {ai.error ? <p role="alert" className="vesko-w-error">{ai.error}</p> : null}
      <section className="vesko-w-section">
        <h2>Not sure? Start from an idea</h2>
        <div className="vesko-w-chips">
          {BRIEF_IDEAS.map((idea) => <Chip key={idea} selected={draft.brief === idea} aria-pressed={draft.brief === idea} onClick={() => setBrief(idea)}>{idea}</Chip>)}
        </div>
      </section>
      <section className="vesko-d-box" aria-label="A good brief says">
        <h2 className="vesko-w-option-title">A good brief says</h2>
        {[["What it does", "The task, in steps if there are any."], ["When it runs", "A schedule, or a trigger like a new email."], ["Where results go", "Slack, email, a doc or a sheet."], ["What to avoid", "Optional. Vesko will ask if it's unclear."]].map(([title, detail], index) => (
          <p key={title} className="vesko-w-note">{index < 3 ? "✓" : "○"} <strong>{title}</strong> · {detail}</p>
        ))}
        <p className="vesko-w-note">Nothing runs yet. Next you'll see the bot Vesko drafts and can change any of it.</p>
      </section>
    </WizardFrame>
  );
}

function ShapeStep({ draft, change, frame, look, onBack, onNext }: {
  draft: BotDraft; change(p: Partial<BotDraft>): void; frame: Frame; look: React.ReactNode; onBack(): void; onNext(): void;
}) {
  const drafting = useAiHelper();
  const improving = useAiHelper();
  const [undo, setUndo] = useState<string | null>(null);
  const [lookOpen, setLookOpen] = useState(false);
  const [extra, setExtra] = useState("");
  const improveSource = draft.instruction.trim() || draft.brief.trim();
  const canContinue = draft.name.trim() !== "" && draft.steps.some((s) => s.trim() !== "") && drafting.busy === null;
  const redraft = async () => {
    const answer = await drafting.draft(draft.brief);
    if (answer) change({ ...draftFromAi(draft.brief, answer), name: draft.name });
  };
  const sourceLine = draft.source === "ai" ? "Written by Vesko from your brief. Read it through and change anything."
    : draft.source === "fallback" ? "Vesko couldn't write this for you just now, so your brief is used as it is. Try Improve with AI." : "What the bot follows on every run.";

  return (
    <WizardFrame {...frame} width="medium" screenKey="shape" footer={<>
      <Button variant="outline" onClick={onBack}>Back</Button>
      <Button disabled={!canContinue} onClick={onNext}>Continue</Button>
    </>}>
      <WizardTitle title="Here's your bot" subtitle="Drafted from your brief. Change anything, or tell it what else to do." />
      {lookOpen ? (
        <Dialog label="Choose a look" onClose={() => setLookOpen(false)} className="vesko-d-look-dialog">
          <WizardTitle title="Choose a look" centred />
          {look}
          <div className="vesko-w-end"><Button onClick={() => setLookOpen(false)}>Done</Button></div>
        </Dialog>
      ) : null}
      {draft.brief.trim() !== "" ? (
        <div className="vesko-w-row">
          <Button variant="outline" size="sm" disabled={drafting.busy !== null || improving.busy !== null} onClick={() => void redraft()}>
            {drafting.busy === "draft" ? "Drafting…" : "Draft again"}
          </Button>
        </div>
      ) : null}
      {drafting.error ? <p role="alert" className="vesko-w-error">{drafting.error} Your current draft is kept.</p>
        : draft.source === "fallback" ? <p role="status" className="vesko-w-info">Vesko couldn't draft this with AI just now, so this is a simple draft from your brief. Try Draft again, or Improve with AI below.</p> : null}
      <div className="vesko-d-head">
        <button type="button" className="vesko-d-badge" aria-label="Choose a look" onClick={() => setLookOpen(true)}>
          <BotAvatar bot={draft.bot} size={56} tint={draft.color ? lookColour({ character: draft.bot, colour: draft.color }) : undefined} />
        </button>
        <Button variant="outline" size="sm" onClick={() => setLookOpen(true)}>Change look</Button>
        <UnderlineField id="bot-name-shape" label="Name" maxLength={60} value={draft.name} onChange={(e) => change({ name: e.target.value })} />
      </div>
      <section className="vesko-w-section" aria-label="When it runs">
        <h2>When it runs</h2>
        <div className="vesko-w-row">
          <label>Days <select value={draft.when} onChange={(e) => change({ when: e.target.value as RunDay })}>{RUN_DAYS.map((d) => <option key={d}>{d}</option>)}</select></label>
          {draft.when !== "When I ask" ? (
            <label>Time <select value={draft.time} onChange={(e) => change({ time: e.target.value as RunTime })}>{RUN_TIMES.map((t) => <option key={t}>{t}</option>)}</select></label>
          ) : null}
        </div>
      </section>
      <section className="vesko-w-section">
        <h2><label htmlFor="bot-instruction">The instruction it follows</label></h2>
        <textarea id="bot-instruction" className="vesko-d-area" rows={12} disabled={improving.busy !== null} value={draft.instruction}
          placeholder={draft.brief || "Tell the bot what to do, step by step."} onChange={(e) => { setUndo(null); change({ instruction: e.target.value }); }} />
        <div className="vesko-w-row">
          <Button variant="outline" size="sm" disabled={!improving.canSend(improveSource) || improving.busy !== null}
            onClick={async () => {
              const before = draft.instruction;
              const better = await improving.improve(improveSource, draft.name.trim() || undefined);
              if (better !== null) { change({ instruction: better }); setUndo(before); }
            }}>{improving.busy === "improve" ? "Improving…" : "Improve with AI"}</Button>
          {undo !== null ? <Button variant="outline" size="sm" onClick={() => { change({ instruction: undo }); setUndo(null); }}>Undo</Button> : null}
        </div>
        {improving.error ? <p role="alert" className="vesko-w-error">{improving.error}</p> : <p className="vesko-w-note">{sourceLine}</p>}
      </section>
      <section className="vesko-w-section">
        <h2>What it does, step by step</h2>
        <div className="vesko-d-steps">
          {draft.steps.map((value, index) => (
            <div key={index} className="vesko-d-step">
              <span>{index + 1}</span>
              <input aria-label={`Step ${index + 1}`} value={value} onChange={(e) => change({ steps: draft.steps.map((s, i) => (i === index ? e.target.value : s)) })} />
              <Button variant="outline" size="sm" aria-label={`Remove step ${index + 1}`} onClick={() => change({ steps: draft.steps.filter((_, i) => i !== index) })}>×</Button>
            </div>
          ))}
        </div>
        <div><Button variant="outline" size="sm" onClick={() => change({ steps: [...draft.steps, ""] })}>Add a step</Button></div>
      </section>
      {draft.questions.length > 0 ? (
        <section className="vesko-w-section">
          <h2>It needs to know</h2>
          {draft.questions.map((q) => {
            const open = q.answer.trim() === "";
            return (
              <div key={q.id} className={open ? "vesko-w-section vesko-d-question-open" : "vesko-w-section"}>
                <label htmlFor={`question-${q.id}`}>{q.question}</label>
                <input id={`question-${q.id}`} className="vesko-d-input" placeholder={q.placeholder} value={q.answer}
                  onChange={(e) => change({ questions: draft.questions.map((x) => (x.id === q.id ? { ...x, answer: e.target.value } : x)) })} />
                {q.required && open ? <span className="vesko-w-note">Needed before it can run.</span> : null}
              </div>
            );
          })}
        </section>
      ) : null}
      <form className="vesko-d-step" onSubmit={(e) => {
        e.preventDefault();
        if (extra.trim() === "") return;
        change({ steps: [...draft.steps, extra.trim()] });
        setExtra("");
      }}>
        <input aria-label="Tell it what else to do" placeholder="Tell it what else to do, like “also check their job posts”" value={extra} onChange={(e) => setExtra(e.target.value)} />
        <Button type="submit" size="sm" aria-label="Add to the job" disabled={extra.trim() === ""}>Add</Button>
      </form>
    </WizardFrame>
  );
}

function ExtraTools({ keys, onChange }: { keys: string[]; onChange(keys: string[]): void }) {
  const catalog = useResource("tools-catalog", () => apiClient().toolsApi.catalog());
  const optional = (catalog.data ?? []).filter((tool) => tool.kind === "OPTIONAL");
  if (optional.length === 0) return null;
  return (
    <section className="vesko-w-section">
      <h2>Extra tools</h2>
      {optional.map((tool) => (
        <div key={tool.key} className="vesko-a-row">
          <span className="vesko-a-text"><span className="vesko-a-name">{tool.name}</span><br /><span className="vesko-a-line">{(tool as { description?: string }).description ?? ""}</span></span>
          <Switch label={`Give it ${tool.name}`} checked={keys.includes(tool.key)} onChange={(on) => onChange(on ? [...keys, tool.key] : keys.filter((k) => k !== tool.key))} />
        </div>
      ))}
    </section>
  );
}

function attachProblem(kind: "tools" | "apps", names: readonly string[]): string {
  return `${names.join(", ")} couldn't be added, so it starts without ${names.length === 1 ? "it" : "them"}. Add ${kind === "apps" ? "apps" : "tools"} from its profile.`;
}

function ReviewStep({ workspace, draft, change, frame, go, onHired }: {
  workspace: Workspace; draft: BotDraft; change(p: Partial<BotDraft>): void; frame: Frame; go(step: BuilderStepId): void; onHired(id: string, problems: string[]): void;
}) {
  const { busy, error, run } = useAction();
  const name = draft.name.trim();
  const missing = unansweredRequired(draft);
  const steps = draft.steps.filter((s) => s.trim() !== "");
  const hire = () => run(async () => {
    const client = apiClient();
    // Only the create can fail the hire; nothing else is sent when it does.
    const agentId = (await client.agentsApi.create(buildHireRequest(workspace.id, draft) as unknown as Record<string, unknown>)).id;
    // The bot is hired either way; what did not attach is named so it can be added from its profile.
    const failed: string[] = [];
    if (draft.toolKeys.length > 0) {
      try {
        await client.toolsApi.setAgentTools(agentId, { tool_keys: draft.toolKeys });
      } catch {
        failed.push(attachProblem("tools", draft.toolKeys));
      }
    }
    if (draft.apps.length > 0) {
      try {
        const current = await client.mcpApi.agentServers(agentId);
        await client.mcpApi.setAgentServers(agentId, mergeAgentServers(current.servers as never, draft.apps) as never);
      } catch {
        failed.push(attachProblem("apps", draft.apps.map((app) => app.name)));
      }
    }
    onHired(agentId, failed);
  });
  const edit = (label: string, step: BuilderStepId) => (
    <button type="button" className="vk-button vk-button-outline vk-button-sm" aria-label={`Edit ${label}`} onClick={() => go(step)}>Edit</button>
  );
  return (
    <WizardFrame {...frame} width="medium" working={busy} screenKey="review" footer={<>
      <Button variant="outline" disabled={busy} onClick={() => go("access")}>Back</Button>
      <Button disabled={busy || missing !== undefined} onClick={() => void hire()}>{busy ? `Hiring ${name}…` : `Hire ${name}`}</Button>
    </>}>
      <WizardTitle title={`Ready to hire ${name}?`} subtitle="Check it over. Everything here can be changed later from its profile." />
      <div className="vesko-d-review">
        <div className="vesko-d-head">
          <BotAvatar bot={draft.bot} size={56} tint={draft.color ? lookColour({ character: draft.bot, colour: draft.color }) : undefined} />
          <div style={{ flex: 1, minWidth: 0 }}>
            <p className="vesko-w-option-title">{name}</p>
            <p className="vesko-w-note">{scheduleLine(draft)}</p>
          </div>
          {edit("name and schedule", "shape")}
        </div>
        {draft.instruction.trim() !== "" ? (
          <div><h3>Instruction it follows {edit("instruction", "shape")}</h3><p>{draft.instruction}</p></div>
        ) : draft.brief.trim() !== "" ? (
          <div><h3>Your brief {edit("brief", "describe")}</h3><p>{draft.brief}</p></div>
        ) : null}
        <div><h3>Steps {edit("steps", "shape")}</h3><ol>{steps.map((s, i) => <li key={i}>{s}</li>)}</ol></div>
        {draft.questions.filter((q) => q.answer.trim() !== "").map((q) => (
          <div key={q.id}><h3>{q.question}</h3><p>{q.answer}</p></div>
        ))}
        <div><h3>Apps {edit("apps", "access")}</h3><p>{draft.apps.length > 0 ? draft.apps.map((a) => a.name).join(", ") : "None yet"}</p></div>
      </div>
      <div className="vesko-d-box">
        <p className="vesko-w-option-title">Cost</p>
        <p>Included in your plan</p>
        <p className="vesko-w-note">Takes one of your plan's bots. Its cloud computer's time counts toward your computer hours.</p>
        <p className="vesko-w-option-title">Try it once first</p>
        <p className="vesko-w-note">It runs the job now and shows you the result before sending or posting anything.</p>
        <label className="vesko-w-row"><input type="checkbox" checked={draft.testRun} onChange={(e) => change({ testRun: e.target.checked })} /> Do a test run after hiring</label>
      </div>
      {missing ? (
        <p role="status" className="vesko-w-info">Answer “{missing.question}” first. <button type="button" className="vk-button vk-button-outline vk-button-sm" onClick={() => go("shape")}>Go to the question</button></p>
      ) : (
        <p className="vesko-w-note">Pause it or let it go anytime from its profile.</p>
      )}
      {error ? <p role="alert" className="vesko-w-error">{error}</p> : null}
    </WizardFrame>
  );
}
