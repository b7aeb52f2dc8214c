// Test page: the voice conversation panel beside a stand-in chat column, in the state named by
// ?view= (listening, speaking, last-minute, error, limit, long), and ?view=worklet, which runs
// the built microphone worklet in an offline audio context and reports what it posted.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/ui/theme/index.css";
import { MIC_PROCESSOR_NAME, MIC_WORKLET_SOURCE, type VoiceChoices, type VoiceState } from "../src/lib/voice/index.js";
import { VoiceChatPanel, VOICE_PANEL_WIDTH } from "../src/screens/voice/index.js";

const view = new URLSearchParams(location.search).get("view") ?? "listening";
const LONG = "This is a very long sentence that the bot is saying aloud, ".repeat(8);

const options: VoiceChoices = {
  languages: [
    { code: "hi-IN", name: "Hindi" },
    { code: "en-IN", name: "English (India)" },
    { code: "ta-IN", name: "Tamil" },
  ],
  voices: [
    { id: "v1", name: "Asha", language: "en-IN", language_name: "English (India)", gender: "female" },
    { id: "v2", name: "Ravi", language: "hi-IN", language_name: "Hindi", gender: "male" },
    { id: "v3", name: "Kavya", language: "ta-IN", language_name: "Tamil", gender: "female" },
  ],
};

const base: VoiceState = { phase: "listening", hearing: "", secondsLeft: 412, saying: "", muted: false };
const states: Record<string, VoiceState> = {
  listening: { ...base, hearing: "what's on my calendar" },
  speaking: { ...base, phase: "speaking", saying: "You have two meetings today." },
  "last-minute": { ...base, phase: "thinking", secondsLeft: 42 },
  long: { ...base, phase: "speaking", saying: LONG },
  error: { ...base, phase: "error", endReason: "error", error: "The connection was lost. Check your internet and try again." },
  limit: { ...base, phase: "ended", endReason: "limit" },
};

function Page() {
  const [width, setWidth] = useState<number>(VOICE_PANEL_WIDTH.initial);
  const [rate, setRate] = useState(1);
  // Ending is observable: the panel goes away (as an end by the user draws nothing) and the
  // chat column says so.
  const [state, setState] = useState<VoiceState>(states[view] ?? base);
  const ended = state.phase === "ended" && state.endReason === "user";
  const name = view === "long" ? "A bot with a remarkably long name that goes on" : "Mira";
  return (
    <div style={{ display: "flex", height: "100vh", overflow: "hidden" }}>
      <main style={{ flex: 1, minWidth: 0, padding: 16 }}>
        <h1 style={{ fontSize: 16 }}>Chat with {name}</h1>
        {ended && <p role="status">Conversation ended</p>}
      </main>
      <VoiceChatPanel
        bot={{ name, color: "var(--vesko-crew-teal)" }}
        state={state}
        end={() => setState((s) => ({ ...s, phase: "ended", endReason: "user" }))}
        interrupt={() => {}}
        setMuted={() => {}}
        rate={rate}
        nextRate={() => setRate((r) => (r === 1 ? 1.25 : r === 1.25 ? 1.5 : 1))}
        talkOver={false}
        loaded
        options={options}
        language="auto"
        setLanguage={() => {}}
        voiceId={view === "long" ? "a-voice-id-not-in-the-options" : "v1"}
        setVoice={() => {}}
        start={() => {}}
        close={() => {}}
        width={width}
        onWidthChange={setWidth}
      />
    </div>
  );
}

async function runWorklet(): Promise<void> {
  const rate = Number(new URLSearchParams(location.search).get("rate") ?? "48000");
  const context = new OfflineAudioContext(1, rate, rate);
  const url = URL.createObjectURL(new Blob([MIC_WORKLET_SOURCE], { type: "application/javascript" }));
  await context.audioWorklet.addModule(url);
  URL.revokeObjectURL(url);
  const node = new AudioWorkletNode(context, MIC_PROCESSOR_NAME, { numberOfInputs: 1, numberOfOutputs: 1, channelCount: 1 });
  const chunks: number[] = [];
  node.port.onmessage = (event: MessageEvent) => chunks.push((event.data as ArrayBuffer).byteLength);
  const source = context.createConstantSource();
  source.offset.value = 0.5;
  source.connect(node);
  node.connect(context.destination);
  source.start();
  await context.startRendering();
  await new Promise((r) => setTimeout(r, 200));
  document.title = `chunks ${chunks.length} bytes ${chunks.join(",")}`;
}

if (view === "worklet") {
  runWorklet().catch((error: unknown) => (document.title = `failed ${String(error)}`));
} else {
  createRoot(document.getElementById("root")!).render(<Page />);
}
