// What the playback test measures in a recording: onsets, peaks and the pitch of short clicks.
import { writeFileSync } from 'node:fs';
const HOP_MS = 2;

const hopOf = (sampleRate) => Math.max(1, Math.round((sampleRate * HOP_MS) / 1000));

function envelope(samples, sampleRate) {
  const hop = hopOf(sampleRate);
  const out = new Float64Array(Math.floor(samples.length / hop));
  for (let i = 0; i < out.length; i++) {
    let sum = 0;
    for (let j = i * hop; j < (i + 1) * hop; j++) sum += samples[j] * samples[j];
    out[i] = Math.sqrt(sum / hop);
  }
  return out;
}

/**
 * Onset times in ms from the recording's start: a rise well above the level of the 20 ms before. The
 * level is taken of the signal's first difference, where a new attack stands out over the notes
 * still ringing from before. The level before leaves out the last few ms, which a soft attack
 * already climbs through.
 */
export function onsets(recording, { ratio = 1.5, floor = 0.0005, gapMs = 35 } = {}) {
  const { samples, sampleRate } = recording;
  const attacks = new Float32Array(samples.length);
  for (let i = 1; i < samples.length; i++) attacks[i] = samples[i] - samples[i - 1];
  const env = envelope(attacks, sampleRate);
  // A hop is a whole number of samples: at 44.1 kHz a little less than HOP_MS.
  const hopMs = (hopOf(sampleRate) / sampleRate) * 1000;
  const back = Math.round(20 / hopMs);
  const rise = Math.round(6 / hopMs);
  const found = [];
  // Near the recording's start the level before is what the recording holds of those 20 ms.
  for (let i = rise + 1; i < env.length; i++) {
    let before = 0;
    for (let j = Math.max(0, i - back); j < i - rise; j++) before = Math.max(before, env[j]);
    if (env[i] > floor && env[i] > before * ratio) {
      const t = i * hopMs;
      if (!found.length || t - found[found.length - 1] >= gapMs) found.push(t);
    }
  }
  return found;
}

export function peakDb(recording) {
  let peak = 0;
  for (const s of recording.samples) peak = Math.max(peak, Math.abs(s));
  return 20 * Math.log10(Math.max(peak, 1e-9));
}

export function rms(recording, fromMs, toMs) {
  const a = Math.max(0, Math.round((fromMs * recording.sampleRate) / 1000));
  const b = Math.min(recording.samples.length, Math.round((toMs * recording.sampleRate) / 1000));
  let sum = 0;
  for (let i = a; i < b; i++) sum += recording.samples[i] ** 2;
  return b > a ? Math.sqrt(sum / (b - a)) : 0;
}

/** Magnitude of one frequency over a window (Goertzel), for telling the two click pitches apart. */
export function magnitudeAt(recording, atMs, lengthMs, hz) {
  const { samples, sampleRate } = recording;
  const start = Math.round((atMs * sampleRate) / 1000);
  const n = Math.min(samples.length - start, Math.round((lengthMs * sampleRate) / 1000));
  const k = (2 * Math.PI * hz) / sampleRate;
  const coeff = 2 * Math.cos(k);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < n; i++) {
    const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / Math.max(1, n - 1));
    const s0 = samples[start + i] * w + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return Math.sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2);
}

/**
 * Matches detected onsets to expected times (ms, first at 0) after aligning the first of each; answers
 * the expected times that found no onset within the tolerance and the onsets that matched nothing.
 */
export function matchOnsets(detected, expected, toleranceMs) {
  if (!detected.length || !expected.length) return { missing: expected, extra: detected, offset: 0 };
  const offset = detected[0] - expected[0];
  const used = new Set();
  const missing = [];
  for (const e of expected) {
    const i = detected.findIndex((d, k) => !used.has(k) && Math.abs(d - offset - e) <= toleranceMs);
    if (i < 0) missing.push(e);
    else used.add(i);
  }
  const lastExpected = expected[expected.length - 1] + offset + toleranceMs;
  const extra = detected.filter((d, k) => !used.has(k) && d <= lastExpected);
  return { missing, extra, offset };
}

export const durationMs = (recording) => (recording.samples.length / recording.sampleRate) * 1000;

/**
 * Whether a recording holds as many onsets as `expected` (ms, first at 0) and runs on `tailMs`
 * past where the last of them falls after the first heard: what playing them takes, however long
 * the machine took to play it.
 */
export function heardThrough(recording, expected, tailMs = 0) {
  const heard = onsets(recording);
  return heard.length >= expected.length && durationMs(recording) >= heard[0] + expected.at(-1) + tailMs;
}

/** The start (ms) of the `lengthMs` window with the most energy that starts between `fromMs` and `toMs`, in 10 ms steps. */
export function loudestWindowMs(recording, fromMs, toMs, lengthMs) {
  let best = fromMs;
  let bestLevel = -1;
  const end = Math.min(toMs, durationMs(recording) - lengthMs);
  for (let at = fromMs; at <= end; at += 10) {
    const level = rms(recording, at, at + lengthMs);
    if (level > bestLevel) {
      bestLevel = level;
      best = at;
    }
  }
  return best;
}

/** `samples` (floats in -1..1) as the bytes of a 16-bit mono WAV file. */
export function wavBytes(samples, sampleRate) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((s, i) => data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, s)) * 32767), i * 2));
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(sampleRate, 24);
  head.writeUInt32LE(sampleRate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

/** A sine of `hz` at half of full scale, `seconds` long, as a 16-bit mono WAV file's bytes. */
export function sineWav(hz, seconds, sampleRate) {
  const samples = Float32Array.from({ length: sampleRate * seconds }, (_, i) => 0.5 * Math.sin((2 * Math.PI * hz * i) / sampleRate));
  return wavBytes(samples, sampleRate);
}

/** Writes a recording as a 16-bit mono WAV file, for looking at a sound check that missed. */
export function writeWav(recording, path) {
  writeFileSync(path, wavBytes(recording.samples, recording.sampleRate));
}
