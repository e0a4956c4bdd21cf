import { attachedPlayer, bridge, detachedPlayer } from '../testing/playerFixture';
import { throttledEngineMasterGain } from '../engine/masterGain';

afterEach(() => vi.useRealTimers());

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
    let committed = 0;
    const { api, store, undo } = attachedPlayer(undefined, { scoreTempoCommittedListener: () => committed++ });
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
