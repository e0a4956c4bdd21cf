import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { model } from '@coderline/alphatab';
import { TrackListStore } from './TrackListStore';
import { trackListSetup as setup } from './testing/trackListSetup';
import { loadTestScore } from './testing/testScores';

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
