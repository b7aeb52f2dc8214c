// Runs inside one virtual X session (started by voice.test.ts): the test build shows the voice
// test page with WebKit's stand-in microphone and speech going to GStreamer's fake audio sink,
// so nothing of the machine's sound is used.
// Usage: node --import tsx shell/voice-session.ts <binary> <work dir> <result.json>
import { writeFileSync } from "node:fs";
import { showTestPage } from "./driver.ts";

const [binary, work, resultPath] = process.argv.slice(2);
if (!binary || !work || !resultPath) throw new Error("usage: voice-session.ts <binary> <work dir> <result.json>");

const result = await showTestPage(binary, work, "__test/voice.html", {
  VESKO_TEST_MOCK_CAPTURE: "1",
  GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX",
});
writeFileSync(resultPath, JSON.stringify(result));
process.exit(0);
