// An analyser for the detector that plays back a scripted signal: each frame takes the next window
// of samples, and its decibel spectrum is computed from that window with a real FFT (Blackman
// window, as the web platform's analyser does), so tonality is judged on a genuine spectrum.
import FFT from 'fft.js';
import { PitchDetector } from 'pitchy';
import type { PitchAnalyser, PitchFinder, PitchFrameInput } from '../pitchDetection';

export const SAMPLE_RATE = 44100;

export type Signal = (sampleIndex: number) => number;

export const sine = (frequency: number, amplitude = 0.1): Signal => (n) => amplitude * Math.sin((2 * Math.PI * frequency * n) / SAMPLE_RATE);

/** Deterministic white noise in -amplitude..amplitude. */
export function noise(amplitude = 0.1, seed = 1): Signal {
  let state = seed;
  const values = new Map<number, number>();
  return (n) => {
    let v = values.get(n);
    if (v === undefined) {
      state = (state * 1103515245 + 12345) % 2147483648;
      v = (state / 2147483648) * 2 - 1;
      values.set(n, v);
    }
    return amplitude * v;
  };
}

export class ScriptedAnalyser implements PitchAnalyser {
  signal: Signal;
  private start = 0;
  private readonly fft: FFT;
  private readonly window: Float32Array;

  constructor(
    signal: Signal,
    readonly size = 4096,
    /** Samples the signal advances between frames (one 60 Hz frame by default). */
    readonly hop = Math.round(SAMPLE_RATE / 60),
  ) {
    this.signal = signal;
    this.fft = new FFT(size);
    this.window = new Float32Array(size);
    for (let i = 0; i < size; i++) {
      const x = i / size;
      this.window[i] = 0.42 - 0.5 * Math.cos(2 * Math.PI * x) + 0.08 * Math.cos(4 * Math.PI * x);
    }
  }

  /** The window the next frame reads. */
  advance(): void {
    this.start += this.hop;
  }

  getFloatTimeDomainData(target: Float32Array): void {
    for (let i = 0; i < target.length; i++) target[i] = this.signal(this.start + i);
  }

  getFloatFrequencyData(target: Float32Array): void {
    const input = new Array<number>(this.size);
    for (let i = 0; i < this.size; i++) input[i] = this.signal(this.start + i) * this.window[i];
    const out = this.fft.createComplexArray() as number[];
    this.fft.realTransform(out, input);
    for (let k = 0; k < target.length; k++) {
      const magnitude = Math.hypot(out[2 * k], out[2 * k + 1]) / this.size;
      target[k] = 20 * Math.log10(magnitude);
    }
  }
}

/** A detector that answers what the test says, for the gates after the pitch step. */
export class ScriptedDetector implements PitchFinder {
  constructor(public answer: [number, number]) {}
  findPitch(): [number, number] {
    return this.answer;
  }
}

export function frameInput(analyser: ScriptedAnalyser, detector: PitchFinder = PitchDetector.forFloat32Array(analyser.size)): PitchFrameInput {
  return {
    analyser,
    detector,
    audioContext: { sampleRate: SAMPLE_RATE },
    inputBuffer: new Float32Array(analyser.size),
    freqBuffer: new Float32Array(analyser.size / 2),
  };
}
