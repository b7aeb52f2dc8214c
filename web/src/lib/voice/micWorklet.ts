// The source of the microphone's audio worklet module: the processor `VeskoMic`, registered as
// "vesko-mic", turns the first input channel into 16 kHz PCM chunks and posts each chunk's
// buffer (transferred) to the node's port. The module is loaded from this text through an
// object URL, so it needs no file of its own in the bundle.

import { PcmResampler } from "./pcm.js";

export const MIC_PROCESSOR_NAME = "vesko-mic";

// The class is inserted as an expression, so whatever name a minifier gives it does not matter.
export const MIC_WORKLET_SOURCE = `const PcmResampler = (${PcmResampler.toString()});
class VeskoMic extends AudioWorkletProcessor {
  constructor() {
    super();
    this.resampler = new PcmResampler(sampleRate, 16000, 1600);
    this.post = (chunk) => this.port.postMessage(chunk.buffer, [chunk.buffer]);
  }
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel && channel.length > 0) this.resampler.push(channel, this.post);
    return true;
  }
}
registerProcessor(${JSON.stringify(MIC_PROCESSOR_NAME)}, VeskoMic);
`;
