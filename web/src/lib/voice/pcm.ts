// Conversion of microphone samples to the speech-to-text socket's format: 16,000 Hz mono signed
// 16-bit PCM, posted in chunks of 1,600 samples (100 ms, 3,200 bytes).
//
// `PcmResampler` is also the core of the audio worklet: its source text is copied into the
// worklet module (see micWorklet.ts), so it must stay self-contained — no imports, no references
// to anything outside the class body.

export const PCM_RATE = 16_000;
export const PCM_CHUNK_SAMPLES = 1_600;

export class PcmResampler {
  readonly step: number;
  private sum = 0;
  private count = 0;
  private position = 0;
  // Upsampling: the previous input sample and where, after it, the next output sample falls.
  private previous = 0;
  private started = false;
  private buffer: Int16Array;
  private filled = 0;
  private readonly size: number;

  constructor(inputRate: number, outputRate = 16_000, chunkSamples = 1_600) {
    this.step = inputRate / outputRate;
    this.size = chunkSamples;
    this.buffer = new Int16Array(chunkSamples);
  }

  /** Takes one block of input samples; hands each completed chunk to onChunk. */
  push(samples: ArrayLike<number>, onChunk: (chunk: Int16Array) => void): void {
    if (this.step >= 1) {
      // Each output sample is the mean of the input samples that fall into its period; the
      // fractional part of the step carries over (2 or 3 samples each at 44,100 Hz).
      for (let i = 0; i < samples.length; i++) {
        this.sum += samples[i]!;
        this.count += 1;
        this.position += 1;
        if (this.position >= this.step) {
          this.position -= this.step;
          this.emit(this.sum / this.count, onChunk);
          this.sum = 0;
          this.count = 0;
        }
      }
      return;
    }
    // An input slower than the output rate is interpolated up, so that every second of input
    // gives a full second of output rather than fewer samples sent as if they were 16 kHz.
    for (let i = 0; i < samples.length; i++) {
      const current = samples[i]!;
      if (!this.started) {
        this.started = true;
        this.previous = current;
        this.position = 0;
        this.emit(current, onChunk);
        this.position += this.step;
        continue;
      }
      while (this.position <= 1) {
        this.emit(this.previous + (current - this.previous) * this.position, onChunk);
        this.position += this.step;
      }
      this.position -= 1;
      this.previous = current;
    }
  }

  private emit(value: number, onChunk: (chunk: Int16Array) => void): void {
    const v = value < -1 ? -1 : value > 1 ? 1 : value;
    // Int16Array stores the integer part (the fraction is dropped).
    this.buffer[this.filled++] = v < 0 ? v * 32_768 : v * 32_767;
    if (this.filled === this.size) {
      const full = this.buffer;
      this.buffer = new Int16Array(this.size);
      this.filled = 0;
      onChunk(full);
    }
  }
}
