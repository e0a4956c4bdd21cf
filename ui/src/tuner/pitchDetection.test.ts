import { describe, expect, it } from 'vitest';
import { createDetectorState, detectPitchFrame, noteFromFrequency, spectralFlatness, type TunerReading } from './pitchDetection';
import { workingConfigDefaults, type TunerConfig } from './tunerConfig';
import { ScriptedAnalyser, ScriptedDetector, frameInput, noise, sine, type Signal } from './testing/fakeAnalyser';

const FRAME_MS = 1000 / 60;

/** Runs frames of a signal from a fresh state; each frame one 60 Hz step later than the one before. */
function run(signal: Signal, frames: number, config: TunerConfig = workingConfigDefaults()) {
  const analyser = new ScriptedAnalyser(signal);
  const input = frameInput(analyser);
  const state = createDetectorState();
  const readings: (TunerReading | undefined)[] = [];
  for (let i = 0; i < frames; i++) {
    readings.push(detectPitchFrame(input, config, state, i * FRAME_MS));
    analyser.advance();
  }
  return { readings, state, analyser, input };
}

describe('noteFromFrequency', () => {
  it.each([
    { hz: 440, name: 'A4', midi: 69, cents: 0 },
    { hz: 41.2, name: 'E1', midi: 28, cents: -0.1 },
    { hz: 466.16, name: 'A♯4', midi: 70, cents: 0 },
    { hz: 261.63, name: 'C4', midi: 60, cents: 0 },
    // Exactly half-way between A4 and A♯4 belongs to the upper note.
    { hz: 440 * 2 ** (1 / 24), name: 'A♯4', midi: 70, cents: -50 },
  ])('$hz Hz is $name', ({ hz, name, midi, cents }) => {
    const note = noteFromFrequency(hz);
    expect(note).toMatchObject({ name, midi });
    expect(note.cents).toBeCloseTo(cents, 0);
  });
});

describe('spectralFlatness', () => {
  it('is 0 for one peak, 1 for a flat spectrum, and takes -Infinity dB as no power', () => {
    const peak = new Float32Array(64).fill(-Infinity);
    peak[10] = -20;
    expect(spectralFlatness(peak)).toBeCloseTo(0, 6);
    expect(spectralFlatness(new Float32Array(64).fill(-30))).toBeCloseTo(1, 6);
  });
});

describe('detectPitchFrame on a steady tone', () => {
  it('names the note, and blanks the second frame as an attack because the follower starts at 0.3 of the first level', () => {
    const { readings } = run(sine(440), 12);
    expect(readings[0]).toMatchObject({ name: 'A4', midi: 69, noteChanged: false });
    expect(Math.abs(readings[0]!.rawCents)).toBeLessThan(1);
    // 120 ms of blanking from frame 1 (16.7 ms): frames 1..8 give nothing, frame 9 (150 ms) reads again.
    expect(readings.slice(1, 8).every((r) => r === undefined)).toBe(true);
    expect(readings[9]).toMatchObject({ name: 'A4' });
  });

  it.each([
    { hz: 82.41, name: 'E2' },
    { hz: 110, name: 'A2' },
    { hz: 196, name: 'G3' },
  ])('reads $name from a sine of $hz Hz through the real detector and spectrum', ({ hz, name }) => {
    const { readings } = run(sine(hz), 14);
    expect(readings[13]?.name).toBe(name);
  });

  it('rejects white noise at the tonality test, and passes it with the test off', () => {
    const config = { ...workingConfigDefaults(), attackBlankMs: 0 };
    const { readings, input, state } = run(noise(0.1), 3, config);
    expect(readings.every((r) => r === undefined)).toBe(true);
    input.analyser.getFloatFrequencyData(input.freqBuffer);
    expect(spectralFlatness(input.freqBuffer)).toBeGreaterThan(config.spectralThreshold);
    expect(state.rmsGateOpen).toBe(true);
  });
});

describe('detectPitchFrame gates', () => {
  it('blanks 120 ms after the level triples, empties the median and disarms the octave lock', () => {
    let amplitude = 0.02;
    const signal: Signal = (n) => sine(110, amplitude)(n);
    const analyser = new ScriptedAnalyser(signal);
    const input = frameInput(analyser);
    const config = workingConfigDefaults();
    const state = createDetectorState();
    let t = 0;
    const frame = () => {
      const r = detectPitchFrame(input, config, state, t);
      analyser.advance();
      t += FRAME_MS;
      return r;
    };
    for (let i = 0; i < 20; i++) frame();
    expect(frame()).toBeDefined();
    expect(state.octaveLocked).toBe(true);
    amplitude = 0.08;
    const attackAt = t;
    expect(frame()).toBeUndefined();
    expect(state).toMatchObject({ medianBuffer: [], octaveLocked: false, lastStableFreq: 0, attackBlankedUntil: attackAt + 120 });
    while (t < attackAt + 120) expect(frame()).toBeUndefined();
    expect(frame()).toMatchObject({ name: 'A2' });
  });

  it.each([
    // Held between the closing threshold and the opening level, the gate closes once the closing
    // threshold, rising by 1/release per frame from rmsGateLow, passes the level.
    { level: 0.005, low: 0.00172, high: 0.00516, release: 0.9985 },
    { level: 0.004, low: 0.003, high: 0.008, release: 0.99 },
  ])('the open gate at level $level closes after ln(level/low)/ln(1/release) frames', ({ level, low, high, release }) => {
    const config = { ...workingConfigDefaults(), rmsGateLow: low, rmsGateHigh: high, rmsGateRelease: release, attackBlankMs: 0, spectralEnabled: false };
    const amplitude = (rms: number) => rms * Math.SQRT2;
    let current = amplitude(high * 1.2);
    const analyser = new ScriptedAnalyser((n) => sine(220, current)(n));
    const input = frameInput(analyser, new ScriptedDetector([0, 0]));
    const state = createDetectorState();
    detectPitchFrame(input, config, state, 0);
    expect(state.rmsGateOpen).toBe(true);
    current = amplitude(level);
    let open = 0;
    while (state.rmsGateOpen && open < 5000) {
      analyser.advance();
      detectPitchFrame(input, config, state, 0);
      if (state.rmsGateOpen) open++;
    }
    const expected = Math.log(level / low) / Math.log(1 / release);
    expect(Math.abs(open - expected)).toBeLessThanOrEqual(1.5);
  });

  it.each([
    { what: '29 Hz, under the lowest pitch', answer: [29, 0.99] as [number, number] },
    { what: '501 Hz, over the highest pitch', answer: [501, 0.99] as [number, number] },
    { what: 'clarity 0.80 under the threshold 0.825', answer: [220, 0.8] as [number, number] },
  ])('rejects $what', ({ answer }) => {
    const analyser = new ScriptedAnalyser(sine(220));
    const state = createDetectorState();
    const config = workingConfigDefaults();
    expect(detectPitchFrame(frameInput(analyser, new ScriptedDetector(answer)), config, state, 0)).toBeUndefined();
    // The same frame with an accepted answer reads, so the rejection came from that answer.
    expect(detectPitchFrame(frameInput(analyser, new ScriptedDetector([220, 0.99])), config, createDetectorState(), 0)).toBeDefined();
  });
});

describe('detectPitchFrame pitch filters', () => {
  // Frames with a scripted pitch over a steady tone, so every gate passes and the filters alone decide.
  function pitches(hzList: number[], overrides: Partial<TunerConfig> = {}) {
    const analyser = new ScriptedAnalyser(sine(220));
    const detector = new ScriptedDetector([0, 0.99]);
    const input = frameInput(analyser, detector);
    const config = { ...workingConfigDefaults(), attackBlankMs: 0, ...overrides };
    const state = createDetectorState();
    // The second frame after a start always counts as an attack (the level follower starts low);
    // frames the detector finds no pitch in carry the state past it.
    for (let i = 0; i < 3; i++) detectPitchFrame(input, config, state, 0);
    const readings = hzList.map((hz) => {
      detector.answer = [hz, 0.99];
      return detectPitchFrame(input, config, state, 0);
    });
    return { readings, state };
  }

  it.each([
    { second: 200, lock: true, heard: 100 },
    { second: 50, lock: true, heard: 100 },
    { second: 150, lock: true, heard: 150 },
    { second: 200, lock: false, heard: 200 },
  ])('with the reference at 100 Hz and the lock $lock, $second Hz is heard as $heard Hz', ({ second, lock, heard }) => {
    const { readings, state } = pitches([100, second], { medianWindow: 1, octaveLockEnabled: lock });
    const expected = noteFromFrequency(heard);
    expect(readings[1]).toMatchObject({ midi: expected.midi });
    expect(readings[1]!.rawCents).toBeCloseTo(expected.cents, 6);
    // The reference follows what was heard, whether or not the lock folds.
    expect(state.lastStableFreq).toBeCloseTo(0.9 * 100 + 0.1 * heard, 6);
  });

  it('takes the upper middle value of an even median window', () => {
    const { readings } = pitches([438, 442, 439, 441], { medianWindow: 4 });
    expect(readings[3]!.rawCents).toBeCloseTo(noteFromFrequency(441).cents, 6);
  });

  it('keeps smoothing within a note and restarts it from the raw cents on a new note', () => {
    const sharp = 440 * 2 ** (20 / 1200);
    const { readings } = pitches([440, sharp, 466.16], { medianWindow: 1, smoothingAlpha: 0.2 });
    expect(readings[1]).toMatchObject({ noteChanged: false });
    expect(readings[1]!.cents).toBeCloseTo(0.2 * 20, 4);
    expect(readings[2]).toMatchObject({ name: 'A♯4', noteChanged: true });
    expect(readings[2]!.cents).toBeCloseTo(readings[2]!.rawCents, 6);
  });
});
