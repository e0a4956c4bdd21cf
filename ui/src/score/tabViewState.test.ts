import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { captureTabViewState, restoreTabViewState, type TabViewState } from './tabViewState';
import { EXAMPLE_SCORE_TEX } from './exampleScoreTex';

function loadedApi() {
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(EXAMPLE_SCORE_TEX, settings);
  const score = importer.readScore();
  const calls: string[] = [];
  const api = {
    score,
    tracks: [score.tracks[0]],
    tickPosition: 0,
    renderTracks(tracks: alphaTab.model.Track[]) {
      calls.push(`renderTracks:${tracks.map((t) => t.index)}`);
      this.tracks = tracks;
    },
  };
  return { api, score, calls };
}

function fakes(api: ReturnType<typeof loadedApi>['api'], calls: string[]) {
  let selection: number[] = [0];
  const staged: unknown[] = [];
  const editor = {
    api,
    cursor: null as { beat: alphaTab.model.Beat; stringIndex: number } | null,
    captureViewportScrollSnapshot: () => ({ top: 120, left: 0 }),
    clearCursor: () => calls.push('clearCursor'),
    stageViewStateRestore: (s: unknown) => staged.push(s),
  };
  const trackList = {
    get selectedTrackIndexes() {
      return selection;
    },
    setSelectedTrackIndexes: (s: number[]) => {
      selection = s;
      calls.push(`select:${s}`);
    },
    syncFromApi: (_api: unknown, o: { preserveSelection: boolean }) => calls.push(`sync:${o.preserveSelection}`),
    getApiTrack: (index: number) => api.score.tracks.find((t) => t.index === index),
  };
  const playerBar = {
    resetToDefaultPlaybackHead: () => calls.push('resetHead'),
    syncAfterScoreReload: (tick: number) => calls.push(`head:${tick}`),
  };
  return { editor, trackList, playerBar, staged };
}

describe('restoring a tab view', () => {
  it.each<{ name: string; state: TabViewState | undefined; calls: string[]; stagedString: number; tick: number }>([
    {
      name: 'no stored state: cursor on the first beat, head at its start, selection from the view',
      state: undefined,
      calls: ['clearCursor', 'resetHead', 'sync:false'],
      stagedString: 1,
      tick: 0,
    },
    {
      name: 'a stored drum track that is not rendered is rendered alone',
      state: { selectedTrackIndexes: [1], playbackTick: 3840 },
      calls: ['clearCursor', 'select:1', 'head:3840', 'renderTracks:1', 'sync:true'],
      stagedString: 1,
      tick: 3840,
    },
    {
      name: 'no stored tick resets the head',
      state: { selectedTrackIndexes: [0], cursorLocation: { masterBarIndex: 1, voiceIndex: 0, beatIndex: 1, stringIndex: 4 } },
      calls: ['clearCursor', 'select:0', 'resetHead', 'sync:true'],
      stagedString: 4,
      tick: 0,
    },
  ])('$name', ({ state, calls: expectedCalls, stagedString, tick }) => {
    const { api, calls } = loadedApi();
    const { editor, trackList, playerBar, staged } = fakes(api, calls);
    restoreTabViewState(editor, trackList, playerBar, state);
    expect(calls).toEqual(expectedCalls);
    expect(staged[0]).toMatchObject({ playbackTick: tick, cursorLocation: { stringIndex: stagedString } });
    expect(api.tickPosition).toBe(tick);
  });

  it('capture gives nothing without a score and a full record with one', () => {
    const { api, calls, score } = loadedApi();
    const { editor, trackList } = fakes(api, calls);
    editor.cursor = { beat: score.tracks[0].staves[0].bars[1].voices[0].beats[1], stringIndex: 3 };
    api.tickPosition = 960;
    expect(captureTabViewState(editor, trackList)).toEqual({
      selectedTrackIndexes: [0],
      viewportScroll: { top: 120, left: 0 },
      playbackTick: 960,
      cursorLocation: { masterBarIndex: 1, voiceIndex: 0, beatIndex: 1, stringIndex: 3 },
    });
    expect(captureTabViewState({ ...editor, api: { ...api, score: null } as never }, trackList)).toBeUndefined();
  });
});
