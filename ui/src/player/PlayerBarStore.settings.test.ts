import { attachedPlayer, bridge } from './testing/playerFixture';
import { PlayerBarStore } from './PlayerBarStore';
import { UndoRedoStore } from '../app/undo/UndoRedoStore';
import { UndoRedoRecorder } from '../app/undo/UndoRedoRecorder';
import { throttledEngineMasterGain } from './engine/masterGain';
import { throttledEngineMetronomeSync } from './metronome/engineMetronome';

afterEach(() => vi.useRealTimers());

function detachedPlayer() {
  const undo = new UndoRedoStore();
  const store = new PlayerBarStore();
  store.attachUndoRecorder(new UndoRedoRecorder(undo, () => null));
  return { store, undo };
}

describe('tempo field', () => {
  it.each([
    { input: 0, temp: 1, entries: 1 },
    { input: 1500, temp: 999, entries: 1 },
    { input: 72.4, temp: 72, entries: 1 },
    { input: Number.NaN, temp: 150, entries: 0 },
    { input: '120' as unknown as number, temp: 150, entries: 0 },
  ])('without a score setTemp($input) stores $temp', ({ input, temp, entries }) => {
    const { store, undo } = detachedPlayer();
    store.setTemp(input);
    expect(store.temp).toBe(temp);
    expect(undo.undoStack).toHaveLength(entries);
  });

  it('with a score the tempo becomes the initial marker, the score reloads and the listener hears it', () => {
    const { api, store, undo } = attachedPlayer();
    let committed = 0;
    store.setScoreTempoCommittedListener(() => committed++);
    store.seekToBar(3);
    store.setTemp(88.6);
    const first = api.score.masterBars[0].tempoAutomations.filter((m) => m.ratioPosition === 0);
    expect(first.map((m) => [m.value, m.isVisible])).toEqual([[89, true]]);
    expect([store.temp, committed, api.tickPosition]).toEqual([89, 1, 7680]);
    expect(api.calls).toEqual(['loadMidiForScore', 'render']);
    expect(api.score.tempo).toBe(89);
    undo.undo();
    expect(store.temp).toBe(120);
  });
});

describe('master volume', () => {
  it.each([
    { volume: 5, stored: 2 },
    { volume: -1, stored: 0 },
    { volume: Number.NaN, stored: 1 },
    { volume: 0.5, stored: 0.5 },
  ])('setMasterVolume($volume) stores $stored', ({ volume, stored }) => {
    const { api, store } = attachedPlayer();
    store.setMasterVolume(volume);
    expect([store.masterVolume, api.masterVolume]).toEqual([stored, stored]);
  });

  it('a drag gives one undo entry from the value before it to the committed value', async () => {
    // The engine gain throttle is one per window; a real timer left by earlier cases goes.
    throttledEngineMasterGain.cancel();
    vi.useFakeTimers();
    const { api, store, undo } = attachedPlayer();
    bridge.calls.length = 0;
    for (const step of [0.5, 0.3]) store.setMasterVolume(step, { recordUndo: false });
    expect(undo.undoStack).toHaveLength(0);
    store.setMasterVolume(0.3);
    await vi.advanceTimersByTimeAsync(100);
    expect([store.masterVolume, api.masterVolume, undo.undoStack.length]).toEqual([0.3, 0.3, 1]);
    // The engine's master gain follows in every mode, the last value reaching it.
    expect(bridge.callsOf('set_master_gain').at(-1)).toEqual({ gain: 0.3 });
    undo.undo();
    expect([store.masterVolume, api.masterVolume]).toEqual([1, 1]);
    undo.redo();
    expect([store.masterVolume, api.masterVolume]).toEqual([0.3, 0.3]);
  });

  it('a drag step still in the store throttle does not overwrite the committed value', async () => {
    vi.useFakeTimers();
    const { store } = attachedPlayer();
    store.setMasterVolume(0.9, { recordUndo: false });
    store.setMasterVolume(0.6, { recordUndo: false });
    store.setMasterVolume(0.7);
    await vi.advanceTimersByTimeAsync(100);
    expect(store.masterVolume).toBe(0.7);
  });
});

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
