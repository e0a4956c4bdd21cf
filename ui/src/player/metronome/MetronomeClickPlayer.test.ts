import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeAudioContext, recordedTones } from '../testing/FakeAudioContext';
import { MetronomeClickPlayer } from './MetronomeClickPlayer';
import { CLICK_RAMP_FLOOR_GAIN, metronomeSounds } from './metronomeSounds';

describe('the in-page click player', () => {
  let player: MetronomeClickPlayer;
  beforeEach(() => {
    (globalThis as unknown as { AudioContext: unknown }).AudioContext = FakeAudioContext;
    recordedTones.length = 0;
    player = new MetronomeClickPlayer();
  });
  afterEach(() => {
    player.dispose();
    FakeAudioContext.clockLagSeconds = 0;
  });

  it.each([
    ['on time', 0],
    // The page read the clock, then stalled past where the tone was placed: it starts at once, and
    // must still sound at its level (a decay put on the clock had run out by then: silent).
    ['placed where the audio has already passed', 0.3],
  ])('plays a tone %s at its gain and pitch', (_, lag) => {
    FakeAudioContext.clockLagSeconds = lag;
    player.play('click', 0.8, false);
    player.play('bell', 0.5, true);
    expect(recordedTones.map((t) => ({ frequency: t.frequency, gain: t.gain }))).toEqual([
      { frequency: metronomeSounds.click.frequency, gain: 0.8 },
      { frequency: metronomeSounds.bell.accentFrequency, gain: 0.5 },
    ]);
  });

  it('draws each tone from full level down to the floor over its duration', () => {
    const context = new FakeAudioContext();
    const buffers: { getChannelData(c: number): Float32Array; sampleRate: number }[] = [];
    const createBuffer = context.createBuffer.bind(context);
    context.createBuffer = (channels: number, length: number, rate: number) => {
      const buffer = createBuffer(channels, length, rate);
      buffers.push(buffer);
      return buffer;
    };
    (globalThis as unknown as { AudioContext: unknown }).AudioContext = function made() { return context; };
    for (const sound of ['click', 'bell'] as const) {
      player.play(sound, 1, false);
      const buffer = buffers.at(-1)!;
      const data = buffer.getChannelData(0);
      const { durationSeconds } = metronomeSounds[sound];
      const peakIn = (fromS: number, toS: number) =>
        Math.max(...data.subarray(Math.floor(fromS * buffer.sampleRate), Math.floor(toS * buffer.sampleRate)).map(Math.abs));
      expect(peakIn(0, 0.005)).toBeGreaterThan(0.7);
      expect(peakIn(0, durationSeconds)).toBeLessThanOrEqual(1);
      expect(peakIn(durationSeconds * 0.98, data.length / buffer.sampleRate)).toBeLessThan(CLICK_RAMP_FLOOR_GAIN * 10);
    }
    // The same tone again plays the buffer already drawn.
    player.play('click', 1, false);
    expect(buffers).toHaveLength(2);
  });
});
