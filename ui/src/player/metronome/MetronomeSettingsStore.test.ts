import { bridge, detachedPlayer } from '../testing/playerFixture';
import { throttledEngineMetronomeSync } from './engineMetronome';

afterEach(() => vi.useRealTimers());

describe('metronome settings', () => {
  it.each([
    { level: 2, stored: 2 },
    { level: 10, stored: 3.1622777 },
    { level: 0, stored: 0.0039811 },
    { level: -3, stored: 0.0039811 },
    { level: Number.POSITIVE_INFINITY, stored: 1 },
  ])('a level of $level is kept on the volume scale as $stored', ({ level, stored }) => {
    const { store } = detachedPlayer();
    store.setMetronomeVolumeLevel(level);
    expect(store.metronomeVolumeLevel).toBeCloseTo(stored, 6);
  });

  it('a level drag gives one undo entry', () => {
    const { store, undo } = detachedPlayer();
    for (const step of [0.8, 0.5]) store.setMetronomeAccentVolumeLevel(step, { recordUndo: false });
    store.setMetronomeAccentVolumeLevel(0.5);
    expect(undo.undoStack).toHaveLength(1);
    undo.undo();
    expect(store.metronomeAccentVolumeLevel).toBe(1);
  });

  it.each([
    { n: 0.5, bars: 1 },
    { n: 3.9, bars: 3 },
    { n: -2, bars: 1 },
  ])('setMetronomeCountInBars($n) stores $bars', ({ n, bars }) => {
    const { store } = detachedPlayer();
    store.setMetronomeCountInBars(n);
    expect(store.metronomeCountInBars).toBe(bars);
  });

  it.each([
    { name: 'off in playback', on: false, accent: true, mode: 'playback' as const, volumes: [0, 0] },
    { name: 'off in the count-in', on: false, accent: true, mode: 'countIn' as const, volumes: [2, 0.5] },
    { name: 'on, accenting', on: true, accent: true, mode: 'playback' as const, volumes: [2, 0.5] },
    { name: 'on, not accenting', on: true, accent: false, mode: 'playback' as const, volumes: [0.5, 0.5] },
  ])('click volumes for beats 1 and 2: $name', ({ on, accent, mode, volumes }) => {
    const { store } = detachedPlayer();
    store.applyMetronomeDefault(on);
    store.setMetronomeAccentFirstBeat(accent);
    store.setMetronomeAccentVolumeLevel(2);
    store.setMetronomeVolumeLevel(0.5);
    expect([store.getMetronomeVolumeForBeat(0, mode), store.getMetronomeVolumeForBeat(1, mode)]).toEqual(volumes);
  });

  it('the engine holds the settings from the metronome default on, changes throttled to the latest', async () => {
    throttledEngineMetronomeSync.cancel();
    vi.useFakeTimers();
    await vi.advanceTimersByTimeAsync(100);
    const { store } = detachedPlayer();
    // Setting the store up may already have sent the settings once: let that interval pass.
    await vi.advanceTimersByTimeAsync(100);
    bridge.calls.length = 0;
    store.applyMetronomeDefault(true);
    store.setCountInEnabled(true);
    store.setMetronomeCountInBars(3);
    await vi.advanceTimersByTimeAsync(100);
    // The first change goes at once unless a store of an earlier case has just sent its own; the
    // later ones collapse into one call with the latest settings either way.
    const sent = bridge.callsOf('metronome_configure');
    expect(sent.length).toBeGreaterThanOrEqual(1);
    expect(sent.length).toBeLessThanOrEqual(2);
    if (sent.length === 2) {
      expect(sent[0]).toEqual({ enabled: true, sound: 'click', accentFirstBeat: true, accentGain: 1, beatGain: 1, countInBars: 0 });
    }
    expect(sent[sent.length - 1]).toEqual({ enabled: true, sound: 'click', accentFirstBeat: true, accentGain: 1, beatGain: 1, countInBars: 3 });
  });
});
