import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordingEngine, trackListSetup as setup } from './testing/trackListSetup';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('mute and solo', () => {
  it('keeps an engine-routed track muted in the synthesizer and mutes its engine channel', () => {
    const { store, api, calls } = setup([1]);
    store.toggleMute(1);
    expect(api.synthCalls).toEqual([]);
    expect(api.score!.tracks[1].playbackInfo.isMute).toBe(true);
    expect(calls).toEqual([{ call: 'muted', channelId: 21, value: true }]);
    store.syncFromApi(api);
    expect(store.getTrackItem(1)?.isMute).toBe(true);
    store.toggleMute(0);
    expect(api.synthCalls.at(-1)).toEqual({ call: 'mute', tracks: [0], value: true });
  });

  it('a solo mutes the other routed tracks in the engine; un-soloing restores their own mutes', () => {
    const { store, calls } = setup([0, 1, 2]);
    store.toggleMute(2);
    calls.length = 0;
    store.toggleSolo(0);
    expect(calls).toEqual([
      { call: 'muted', channelId: 20, value: false },
      { call: 'muted', channelId: 21, value: true },
      { call: 'muted', channelId: 22, value: true },
    ]);
    calls.length = 0;
    store.toggleSolo(0);
    expect(calls.map((c) => c.value)).toEqual([false, false, true]);
  });

  it('undo of a mute puts the model, the synthesizer and the engine back', () => {
    const { store, api, undoRedo, calls } = setup([2]);
    store.toggleMute(0);
    store.toggleMute(2);
    undoRedo.undo();
    undoRedo.undo();
    expect(api.score!.tracks.map((t) => t.playbackInfo.isMute)).toEqual([false, false, false, false]);
    expect(api.synthCalls.filter((c) => c.tracks[0] === 0).map((c) => c.value)).toEqual([true, false]);
    expect(calls.filter((c) => c.channelId === 22).map((c) => c.value)).toEqual([false, true, false, false]);
  });
});

describe('volume', () => {
  it('a drag of 50 values is one undo entry that returns to the value before the drag', () => {
    const { store, api, undoRedo, calls } = setup([0]);
    const before = store.getTrackItem(0)!.volume;
    for (let i = 0; i < 50; i += 1) {
      store.setVolume(0, i / 4, { recordUndo: false });
      vi.advanceTimersByTime(5);
    }
    store.setVolume(0, 16);
    vi.advanceTimersByTime(100);
    expect(undoRedo.undoStack).toHaveLength(1);
    expect([store.getTrackItem(0)!.volume, api.score!.tracks[0].playbackInfo.volume]).toEqual([16, 16]);
    expect(api.synthCalls.filter((c) => c.call === 'volume')).toHaveLength(51);
    const gains = calls.filter((c) => c.call === 'gain');
    expect(gains.length).toBeLessThan(15);
    expect(gains.at(-1)).toEqual({ call: 'gain', channelId: 20, value: 1 });
    undoRedo.undo();
    vi.advanceTimersByTime(100);
    expect([store.getTrackItem(0)!.volume, api.score!.tracks[0].playbackInfo.volume]).toEqual([before, before]);
    expect(api.synthCalls.at(-1)).toEqual({ call: 'volume', tracks: [0], value: before / 16 });
  });

  it('during a drag the item follows at most every 16 ms', () => {
    const { store } = setup();
    const seen: number[] = [];
    store.setVolume(0, 1, { recordUndo: false });
    seen.push(store.getTrackItem(0)!.volume);
    store.setVolume(0, 2, { recordUndo: false });
    store.setVolume(0, 3, { recordUndo: false });
    seen.push(store.getTrackItem(0)!.volume);
    vi.advanceTimersByTime(16);
    seen.push(store.getTrackItem(0)!.volume);
    expect(seen).toEqual([1, 1, 3]);
  });
});

describe('balance', () => {
  it.each([
    { value: 16, stored: 16, pan: 1 },
    { value: 0, stored: 0, pan: -1 },
    { value: 8, stored: 8, pan: 0 },
    { value: 20, stored: 16, pan: 1 },
    { value: 11.6, stored: 12, pan: 0.5 },
  ])('balance $value is stored as $stored and sent as pan $pan', ({ value, stored, pan }) => {
    const { store, api, calls } = setup([3]);
    store.setBalance(3, value);
    expect([store.getTrackItem(3)!.balance, api.score!.tracks[3].playbackInfo.balance]).toEqual([stored, stored]);
    expect(calls).toEqual([{ call: 'pan', channelId: 23, value: pan }]);
  });

  it('a refused pan is logged and the item keeps its value', async () => {
    const { store } = setup([1], undefined, recordingEngine(false));
    const log = vi.spyOn(console, 'info').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'log').mockImplementation(() => {});
    store.setBalance(1, 2);
    await vi.runAllTimersAsync();
    expect(store.getTrackItem(1)!.balance).toBe(2);
    const logged = [...log.mock.calls, ...warn.mock.calls].flat().join(' ');
    expect(logged).toContain('set_channel_pan failed');
  });
});

describe('engine-routed tracks in the synthesizer', () => {
  it('mutes only the routed tracks, by score position, and leaves their playback information', () => {
    const { store, api, calls } = setup([1, 3]);
    store.muteEngineRoutedTracksInSynth(api);
    expect(api.synthCalls).toEqual([
      { call: 'mute', tracks: [1], value: true },
      { call: 'mute', tracks: [3], value: true },
    ]);
    expect(api.score!.tracks.map((t) => t.playbackInfo.isMute)).toEqual([false, false, false, false]);
    store.setBalance(1, 0);
    vi.advanceTimersByTime(100);
    calls.length = 0;
    store.syncEngineTrackPans();
    expect(calls).toEqual([
      { call: 'pan', channelId: 21, value: -1 },
      { call: 'pan', channelId: 23, value: 0 },
    ]);
  });
});
