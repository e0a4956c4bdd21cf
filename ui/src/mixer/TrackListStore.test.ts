import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { model } from '@coderline/alphatab';
import { UndoRedoStore } from '../app/undo/UndoRedoStore';
import { TrackFxPanelStore } from './TrackFxPanelStore';
import { TrackListStore } from './TrackListStore';
import type { TrackEngine } from './trackEngine';
import { scriptedTrackListApi } from './testing/scriptedTrackListApi';
import { loadTestScore } from './testing/testScores';

interface EngineCall {
  call: 'gain' | 'pan' | 'muted';
  channelId: number;
  value: number | boolean;
}

function recordingEngine(panResult = true) {
  const calls: EngineCall[] = [];
  const engine: TrackEngine = {
    setChannelGain: async (channelId, value) => (calls.push({ call: 'gain', channelId, value }), true),
    setChannelPan: async (channelId, value) => (calls.push({ call: 'pan', channelId, value }), panResult),
    setChannelMuted: async (channelId, value) => (calls.push({ call: 'muted', channelId, value }), true),
  };
  return { engine, calls };
}

/** serenade.gp5: four tracks; engine channels 20.. for the indexes given. */
function setup(routed: number[] = [], score = loadTestScore('guitarpro5/serenade.gp5'), { engine, calls } = recordingEngine()) {
  const undoRedo = new UndoRedoStore();
  const fx = new TrackFxPanelStore();
  fx.attachProjectTabs({ activeTabId: 'tab-1' });
  routed.forEach((i) => fx.setChannelId(i, 20 + i));
  const store = new TrackListStore({ undoRecorder: { get isApplying() { return undoRedo.isApplying; }, undoRedo }, trackFx: fx, engine });
  const api = scriptedTrackListApi(score);
  store.attachApi(api);
  store.syncFromApi(api);
  api.synthCalls.length = 0;
  return { store, api, fx, undoRedo, calls };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('items from the score', () => {
  it('reads every track, colours by palette or category, and selects what alphaTab renders', () => {
    const score = loadTestScore('guitarpro5/serenade.gp5');
    score.tracks[0].color = model.Color.fromJson('#7f1d1dff')!;
    const { store, api } = setup([], score);
    expect(store.tracks.map((t) => [t.name, t.midiProgram, t.trackColor, t.balance])).toEqual([
      ['Lead', 25, '#7F1D1D', 8],
      ['Rhythm', 25, '#7F1D1D', 8],
      ['Bass', 32, '#365314', 8],
      ['Keyboard', 10, '#7F1D1D', 8],
    ]);
    expect([...store.selectedTrackIndexes]).toEqual([0]);
    api.renderTracks([api.score!.tracks[2]]);
    store.syncFromApi(api);
    expect(store.primarySelectedTrack?.name).toBe('Bass');
  });

  it('keeps the selection when asked, rendering it alone when alphaTab shows another track', () => {
    const { store, api } = setup();
    store.selectTrack(3);
    api.tracks = [api.score!.tracks[0]];
    api.synthCalls.length = 0;
    store.syncFromApi(api, { preserveSelection: true });
    expect([...store.selectedTrackIndexes]).toEqual([3]);
    expect(api.synthCalls[0]).toEqual({ call: 'render', tracks: [3] });
    expect(api.synthCalls.slice(1).map((c) => [c.call, c.tracks, c.value])).toEqual([
      ['mute', [0, 1, 2, 3], false],
      ['solo', [0, 1, 2, 3], false],
    ]);
  });

  it('shows percussion in the drums colour', () => {
    const { store } = setup([], loadTestScore('guitarpro5/percussion-all.gp5'));
    expect(store.tracks.map((t) => [t.isPercussion, t.trackColor])).toEqual([[true, '#1E3A8A']]);
  });
});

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

describe('floating window', () => {
  it('sends actions when it has no API, changing only the mirror the table says', () => {
    const store = new TrackListStore();
    const sent: Array<[string, unknown]> = [];
    store.setRemoteActionDispatcher((action, payload) => sent.push([action, payload]));
    store.applySnapshot({ tracks: setup().store.getSnapshot().tracks, selectedTrackIndexes: [0] });
    store.setVolume(1, 4, { recordUndo: false });
    store.setBalance(2, 30);
    store.moveTrack(0, 2);
    store.setTrackName(0, '  Solo  ');
    expect(sent).toEqual([
      ['setVolume', { trackIndex: 1, value: 4, recordUndo: false }],
      ['setBalance', { trackIndex: 2, value: 16 }],
      ['moveTrack', { fromArrayIndex: 0, toArrayIndex: 2 }],
      ['setTrackName', { trackIndex: 0, value: 'Solo' }],
    ]);
    expect([store.getTrackItem(1)!.volume, store.getTrackItem(2)!.balance, store.tracks[0].name]).toEqual([4, 16, 'Solo']);
  });
});
