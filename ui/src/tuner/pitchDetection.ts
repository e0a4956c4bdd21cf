// One analysis step per displayed frame: level, attack, gate, tonality, pitch, median, octave
// fold, note and smoothing. Everything here is plain arithmetic over the analyser's latest window,
// so it runs the same against the web view's analyser and a test's fake one.
import { roundHalfUp, type TunerConfig } from './tunerConfig';

export const NOTE_NAMES = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'] as const;
const A4_HZ = 440;
const A4_MIDI = 69;
const ATTACK_FOLLOWER_OLD = 0.7;
const REFERENCE_FOLLOWER_OLD = 0.9;
const OCTAVE_UP = [1.9, 2.1] as const;
const OCTAVE_DOWN = [0.48, 0.52] as const;
const YELLOW_LIMIT_CENTS = 25;

export const ZONE_COLORS = { green: '#22c55e', yellow: '#eab308', red: '#ef4444' } as const;
export type TunerZone = keyof typeof ZONE_COLORS;

/** What detectPitchFrame reads of an analyser. */
export interface PitchAnalyser {
  getFloatTimeDomainData(target: Float32Array): void;
  getFloatFrequencyData(target: Float32Array): void;
}
/** What detectPitchFrame asks of the McLeod detector. */
export interface PitchFinder {
  findPitch(input: Float32Array, sampleRate: number): [number, number];
}

export interface TunerDetectorState {
  medianBuffer: number[];
  lastSmoothedCents: number;
  lastNoteMidi: number | undefined;
  lastRms: number;
  attackBlankedUntil: number;
  lastStableFreq: number;
  octaveLocked: boolean;
  rmsGateOpen: boolean;
  adaptiveThreshold: number;
}

export interface TunerReading {
  name: string;
  midi: number;
  cents: number;
  rawCents: number;
  clarity: number;
  noteChanged: boolean;
}

export interface TunerNote {
  midi: number;
  name: string;
  cents: number;
  frequency: number;
}

export function createDetectorState(): TunerDetectorState {
  return {
    medianBuffer: [],
    lastSmoothedCents: 0,
    lastNoteMidi: undefined,
    lastRms: 0,
    attackBlankedUntil: 0,
    lastStableFreq: 0,
    octaveLocked: false,
    rmsGateOpen: false,
    adaptiveThreshold: 0.008,
  };
}

/** The nearest equal-tempered note (A4 = 440 Hz) and the offset from it in cents. */
export function noteFromFrequency(frequency: number): TunerNote {
  const m = 12 * Math.log2(frequency / A4_HZ) + A4_MIDI;
  // A frequency half-way between two notes belongs to the upper one; the nudge keeps log2's last
  // bit from tipping such a frequency to the lower note.
  const midi = roundHalfUp(m + 1e-9);
  const pitchClass = ((midi % 12) + 12) % 12;
  return { midi, name: `${NOTE_NAMES[pitchClass]}${Math.floor(midi / 12) - 1}`, cents: (m - midi) * 100, frequency };
}

/** Geometric over arithmetic mean of the bins' power: 0 for a pure tone, 1 for white noise. */
export function spectralFlatness(decibels: ArrayLike<number>): number {
  const n = decibels.length;
  if (n === 0) return 0;
  let logSum = 0;
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const power = 10 ** (decibels[i] / 10); // -Infinity dB gives 0
    logSum += Math.log(power + 1e-20);
    sum += power;
  }
  return Math.exp(logSum / n) / (sum / n + 1e-20);
}

export function tunerZone(cents: number, greenZoneCents: number): TunerZone {
  const a = Math.abs(cents);
  if (a < greenZoneCents) return 'green';
  return a < YELLOW_LIMIT_CENTS ? 'yellow' : 'red';
}

export const tunerZoneColor = (cents: number, greenZoneCents: number): string => ZONE_COLORS[tunerZone(cents, greenZoneCents)];

function rmsOf(samples: Float32Array): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  return Math.sqrt(sum / (samples.length || 1));
}

/** The level gate: opens at rmsGateHigh, follows the note down from rmsGateLow, closes below the climbing threshold. */
function passesGate(rms: number, config: TunerConfig, state: TunerDetectorState): boolean {
  if (!config.rmsGateEnabled) return true;
  if (state.rmsGateOpen) {
    state.adaptiveThreshold = Math.min(config.rmsGateHigh, state.adaptiveThreshold / config.rmsGateRelease);
    if (rms < state.adaptiveThreshold) {
      state.rmsGateOpen = false;
      state.adaptiveThreshold = config.rmsGateHigh;
      return false;
    }
    return true;
  }
  if (rms >= config.rmsGateHigh) {
    state.rmsGateOpen = true;
    state.adaptiveThreshold = config.rmsGateLow;
    return true;
  }
  return false;
}

function medianOf(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export interface PitchFrameInput {
  analyser: PitchAnalyser;
  detector: PitchFinder;
  audioContext: { readonly sampleRate: number };
  inputBuffer: Float32Array;
  freqBuffer: Float32Array;
}

/** One analysis step; a reading for an accepted frame, undefined for a rejected one. */
export function detectPitchFrame(
  { analyser, detector, audioContext, inputBuffer, freqBuffer }: PitchFrameInput,
  config: TunerConfig,
  state: TunerDetectorState,
  now: number = performance.now(),
): TunerReading | undefined {
  analyser.getFloatTimeDomainData(inputBuffer);
  const rms = rmsOf(inputBuffer);

  if (state.lastRms > 0 && rms > state.lastRms * config.attackRmsRatio) {
    state.attackBlankedUntil = now + config.attackBlankMs;
    state.medianBuffer.length = 0;
    state.octaveLocked = false;
    state.lastStableFreq = 0;
  }
  state.lastRms = rms + (state.lastRms - rms) * ATTACK_FOLLOWER_OLD;
  if (now < state.attackBlankedUntil) return undefined;

  if (!passesGate(rms, config, state)) return undefined;

  if (config.spectralEnabled) {
    analyser.getFloatFrequencyData(freqBuffer);
    if (!(spectralFlatness(freqBuffer) <= config.spectralThreshold)) return undefined;
  }

  const [frequency, clarity] = detector.findPitch(inputBuffer, audioContext.sampleRate);
  if (clarity < config.clarityThreshold || frequency < config.minFrequency || frequency > config.maxFrequency) return undefined;

  state.medianBuffer.push(frequency);
  while (state.medianBuffer.length > config.medianWindow) state.medianBuffer.shift();
  let pitch = medianOf(state.medianBuffer);

  if (config.octaveLockEnabled && state.lastStableFreq > 0 && state.octaveLocked) {
    const ratio = pitch / state.lastStableFreq;
    if (ratio > OCTAVE_UP[0] && ratio < OCTAVE_UP[1]) pitch /= 2;
    else if (ratio > OCTAVE_DOWN[0] && ratio < OCTAVE_DOWN[1]) pitch *= 2;
  }
  state.lastStableFreq =
    state.lastStableFreq > 0 ? REFERENCE_FOLLOWER_OLD * state.lastStableFreq + (1 - REFERENCE_FOLLOWER_OLD) * pitch : pitch;
  state.octaveLocked = true;

  const note = noteFromFrequency(pitch);
  const noteChanged = state.lastNoteMidi !== undefined && state.lastNoteMidi !== note.midi;
  if (noteChanged) {
    state.medianBuffer.length = 0;
    state.lastSmoothedCents = note.cents;
  }
  state.lastSmoothedCents = config.smoothingAlpha * note.cents + (1 - config.smoothingAlpha) * state.lastSmoothedCents;
  state.lastNoteMidi = note.midi;
  return { name: note.name, midi: note.midi, cents: state.lastSmoothedCents, rawCents: note.cents, clarity, noteChanged };
}
