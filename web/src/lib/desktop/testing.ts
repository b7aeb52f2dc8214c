// A fake command bridge for this folder's tests: records every call, answers from a table,
// and lets a test deliver shell events.
import type { ShellEvent, ShellRuntime } from "./bridge.js";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

export type Answer = unknown | ((args: Record<string, unknown> | undefined) => unknown);

export interface FakeShell extends ShellRuntime {
  calls: RecordedCall[];
  answers: Map<string, Answer>;
  /** Delivers an event to every handler of that name. */
  emit(event: string, payload: unknown): void;
  /** Messages pushed into the channels the page made, by channel. */
  channels: Array<(message: unknown) => void>;
  commands(): string[];
}

/** A thrown Error in the answers table makes that command reject with its message. */
export function installFakeShell(answers: Record<string, Answer> = {}): FakeShell {
  const handlers = new Map<string, Set<(message: ShellEvent) => void>>();
  const channels: Array<(message: unknown) => void> = [];
  let nextId = 1;
  const fake: FakeShell = {
    calls: [],
    answers: new Map(Object.entries(answers)),
    channels,
    invoke(cmd, args) {
      fake.calls.push({ cmd, args });
      if (!fake.answers.has(cmd)) return Promise.resolve(null);
      const answer = fake.answers.get(cmd);
      try {
        const value = typeof answer === "function" ? (answer as (a: unknown) => unknown)(args) : answer;
        if (value instanceof Error) return Promise.reject(value.message);
        return Promise.resolve(value);
      } catch (error) {
        return Promise.reject(error instanceof Error ? error.message : String(error));
      }
    },
    async listen(event, handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => {
        set.delete(handler);
      };
    },
    Channel: class {
      constructor(onmessage: (message: unknown) => void) {
        channels.push(onmessage);
      }
    },
    emit(event, payload) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler({ event, payload, id: nextId++ });
    },
    commands: () => fake.calls.map((call) => call.cmd),
  };
  (globalThis as { __VESKO_SHELL__?: unknown }).__VESKO_SHELL__ = fake;
  return fake;
}

export function removeFakeShell(): void {
  delete (globalThis as { __VESKO_SHELL__?: unknown }).__VESKO_SHELL__;
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}
