import { FakeAudioContext, recordedTones } from '../testing/FakeAudioContext';
import { startCountIn } from './countIn';
import { CLICK_START_LEAD_SECONDS } from './metronomeSounds';
import type { MetronomeSettingsSource } from './metronomeSettings';

beforeEach(() => {
  (globalThis as unknown as { AudioContext: unknown }).AudioContext = FakeAudioContext;
  recordedTones.length = 0;
});
afterEach(() => vi.useRealTimers());

/** One bar of 4/4 at 120, every beat at the gain given. */
function settingsAt(gain: number): MetronomeSettingsSource {
  return {
    isMetronomeActive: false,
    isCountInActive: true,
    metronomeCountInBars: 1,
    metronomeSound: 'click',
    metronomeAccentFirstBeat: false,
    metronomeAccentVolumeLevel: gain,
    metronomeVolumeLevel: gain,
    timeSignature: '4/4',
    temp: 120,
    isPlaying: false,
    isCountInPlaybackPhase: false,
    getMetronomeVolumeForBeat: () => gain,
    setCountInPlaybackPhase: () => {},
  };
}

describe('count-in clicks', () => {
  it.each([
    { gain: 0, tones: 0 },
    { gain: 0.5, tones: 4 },
  ])('a gain of $gain plays $tones tones and the count-in still ends', async ({ gain, tones }) => {
    vi.useFakeTimers();
    let done = 0;
    const source = settingsAt(gain);
    startCountIn(() => source, () => done++);
    await vi.advanceTimersByTimeAsync(5000);
    expect([recordedTones.length, done]).toEqual([tones, 1]);
  });

  it('are placed on the audio clock: a page busy when they fall due leaves them 500 ms apart', async () => {
    vi.useFakeTimers();
    let done = 0;
    const source = settingsAt(0.5);
    const t0 = Date.now();
    startCountIn(() => source, () => done++);
    await vi.advanceTimersByTimeAsync(0);
    // The page does not run for 1.2 s: no timer fires meanwhile, the audio clock runs on.
    vi.setSystemTime(t0 + 1200);
    await vi.advanceTimersByTimeAsync(5000);
    expect(recordedTones.map((t) => t.atMs - t0)).toEqual([0, 500, 1000, 1500].map((ms) => ms + CLICK_START_LEAD_SECONDS * 1000));
    expect(done).toBe(1);
  });

  it.each([
    ['once', 1],
    ['twice', 2],
  ])('stay 500 ms apart when the page stalls past the first click as they are placed (%s)', async (_, stalls) => {
    vi.useFakeTimers();
    // The machine holds the page past the first click's place as it places the clicks.
    const createBufferSource = FakeAudioContext.prototype.createBufferSource;
    let left = stalls;
    vi.spyOn(FakeAudioContext.prototype, 'createBufferSource').mockImplementation(function (this: FakeAudioContext) {
      if (left > 0 && recordedTones.length === 0) {
        left -= 1;
        vi.setSystemTime(Date.now() + 200);
      }
      return createBufferSource.call(this);
    });
    let done = 0;
    const source = settingsAt(0.5);
    startCountIn(() => source, () => done++);
    await vi.advanceTimersByTimeAsync(5000);
    const at = recordedTones.map((t) => t.atMs);
    expect(at.slice(1).map((t, i) => t - at[i])).toEqual([500, 500, 500]);
    expect(done).toBe(1);
  });
});
