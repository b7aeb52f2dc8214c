// The Skills tab: sample skills held in the page's memory, and a recorder that pretends to watch
// a task being done once. Nothing is sent to the service and nothing outlives the tab.
import { useState } from "react";
import { useElapsed } from "../../lib/hooks/timers.js";
import { BotAvatar, Button, Icon, SectionPage, StatusBadge, TextField } from "../../ui/index.js";
import { MockWindow } from "../computer/WatchComputerDialog.js";
import { addSkill, elapsedLabel, RECORDED_STEPS, SAMPLE_SKILLS, sampleBot, type Skill } from "./logic.js";

const STEP_MS = 1_800;

export function SkillsTab() {
  const [skills, setSkills] = useState<readonly Skill[]>(SAMPLE_SKILLS);
  const [recording, setRecording] = useState(false);
  if (recording) {
    return (
      <SkillRecorder botId="expense" onDiscard={() => setRecording(false)}
        onSave={(name, steps) => {
          setSkills((now) => addSkill(now, name, steps));
          setRecording(false);
        }} />
    );
  }
  return (
    <SectionPage title="Skills" subtitle="Do a task once while a bot watches, and it learns to do it on its own."
      actions={<Button onClick={() => setRecording(true)}><Icon name="record" size={16} /> Teach a skill</Button>}>
      <div className="vesko-mk-skills">
        {skills.map((skill) => {
          const bot = sampleBot(skill.bot);
          return (
            <article key={skill.id} className="vesko-mk-card vesko-mk-skill" aria-label={skill.name}>
              <Icon name="skills" size={20} />
              <p className="vesko-mk-card-name">{skill.name}</p>
              <p className="vesko-mk-muted vesko-mk-skill-bot">
                <BotAvatar bot={bot.id} size={20} still />
                <span>{bot.name} · {skill.steps} steps</span>
              </p>
              <span><StatusBadge tone="neutral">{skill.learned}</StatusBadge></span>
            </article>
          );
        })}
      </div>
    </SectionPage>
  );
}

function SkillRecorder({ botId, onDiscard, onSave }: { botId: string; onDiscard(): void; onSave(name: string, steps: number): void }) {
  const bot = sampleBot(botId);
  const [start] = useState(() => Date.now());
  const [name, setName] = useState("Spend by team");
  const clock = useElapsed(start, true);
  const seconds = Math.floor(clock / 1000);
  // A step more every 1.8 s; that timer stops once every step shows.
  const stepTimer = useElapsed(start, clock < STEP_MS * RECORDED_STEPS.length, STEP_MS);
  const revealed = Math.min(RECORDED_STEPS.length, Math.floor(stepTimer / STEP_MS));
  return (
    <section className="vesko-mk-recorder" aria-label="Teach a skill">
      <div className="vesko-mk-recording">
        <span className="vesko-mk-dot" aria-hidden="true" />
        <span className="vesko-mk-strong">Recording</span>
        <span className="vesko-mk-figures">{elapsedLabel(seconds)}</span>
        <span className="vesko-mk-grow vesko-mk-muted">Teaching {bot.name}. Do it the way you normally would.</span>
        <Button variant="secondary" size="sm" onClick={onDiscard}>Discard</Button>
      </div>
      <div className="vesko-mk-recorder-body">
        <div className="vesko-mk-grow">
          <MockWindow ratio="16 / 10">
            <div className="vesko-mk-fake-page">
              <p className="vesko-mk-strong">Reports</p>
              <p>Weekly spend · last Monday–Sunday</p>
              <div className="vesko-mk-fake-rows">
                {["Travel", "Software", "Meals", "Office"].map((row) => <span key={row}>{row}</span>)}
              </div>
            </div>
          </MockWindow>
        </div>
        <aside className="vesko-mk-watching" aria-label={`${bot.name} is watching`}>
          <p className="vesko-mk-strong">{bot.name} is watching</p>
          <p className="vesko-mk-muted">It writes down each step as you go</p>
          <ol className="vesko-mk-steps">
            {RECORDED_STEPS.slice(0, revealed).map((step, index) => (
              <li key={step} className={index === revealed - 1 ? "vesko-mk-step-new" : undefined}>{step}</li>
            ))}
          </ol>
          <TextField label="Name this skill" value={name} onChange={(event) => setName(event.target.value)} />
          <Button onClick={() => onSave(name, revealed)}>Stop and save skill</Button>
        </aside>
      </div>
    </section>
  );
}
