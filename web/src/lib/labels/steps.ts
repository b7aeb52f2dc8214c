// Labels of a reply's working steps and of the question form's step counter.

export interface StepMessage {
  steps?: readonly string[];
  pending?: boolean;
  stopped?: boolean;
  text: string;
}

/** The step labels worth showing: the ones that are not blank. */
export function visibleSteps(message: StepMessage): string[] {
  return (message.steps ?? []).filter((step) => step.trim() !== "");
}

/** The step list starts unfolded while the reply is still working and has no text yet. */
export function stepsOpenByDefault(message: StepMessage): boolean {
  return Boolean(message.pending) && !message.stopped && message.text === "";
}

/** "1 step", "3 steps", "Working · 3 steps". */
export function stepsLabel(count: number, working: boolean): string {
  const label = `${count} ${count === 1 ? "step" : "steps"}`;
  return working ? `Working · ${label}` : label;
}

/** "2 of 5" for the step at index 1 of 5. */
export function stepOf(index: number, count: number): string {
  return `${index + 1} of ${count}`;
}
