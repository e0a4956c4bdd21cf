import type * as alphaTab from '@coderline/alphatab';
import { firstBeatStartTick, firstDisplayedBeat } from './editing/modelEdit';
import { locationOfBeat, type CursorLocation } from './editing/clipboard';
import { defaultDrumCursorLine } from './editing/drums';

export interface ViewportScroll {
  top: number;
  left: number;
}

export interface TabViewState {
  selectedTrackIndexes: number[];
  viewportScroll?: ViewportScroll;
  playbackTick?: number;
  cursorLocation?: CursorLocation;
}

type ViewApi = Pick<alphaTab.AlphaTabApi, 'score' | 'tracks' | 'tickPosition' | 'renderTracks'>;

// What the view state needs of the editor, the track list and the player bar.
export interface ViewStateEditor {
  readonly api: ViewApi | null;
  readonly cursor: { beat: alphaTab.model.Beat; stringIndex: number } | null;
  captureViewportScrollSnapshot(): ViewportScroll | undefined;
  clearCursor(): void;
  stageViewStateRestore(stage: { cursorLocation: CursorLocation; playbackTick: number; viewportScroll: ViewportScroll }): void;
}

export interface ViewStateTrackList {
  readonly selectedTrackIndexes: Iterable<number>;
  setSelectedTrackIndexes(indexes: number[]): void;
  syncFromApi(api: ViewApi, options: { preserveSelection: boolean }): void;
  getApiTrack(index: number): alphaTab.model.Track | null | undefined;
}

export interface ViewStatePlayerBar {
  resetToDefaultPlaybackHead(): void;
  syncAfterScoreReload(tick: number): void;
}

export function captureTabViewState(editor: ViewStateEditor, trackList: ViewStateTrackList): TabViewState | undefined {
  const api = editor.api;
  if (!api?.score) return undefined;
  const state: TabViewState = { selectedTrackIndexes: [...trackList.selectedTrackIndexes] };
  const scroll = editor.captureViewportScrollSnapshot();
  if (scroll) state.viewportScroll = { ...scroll };
  if (Number.isFinite(api.tickPosition)) state.playbackTick = api.tickPosition;
  if (editor.cursor) state.cursorLocation = { ...locationOfBeat(editor.cursor.beat, editor.cursor.stringIndex) };
  return state;
}

export function defaultCursorLocation(api: Pick<ViewApi, 'tracks'>): CursorLocation {
  const beat = firstDisplayedBeat(api);
  if (!beat) return { masterBarIndex: 0, voiceIndex: 0, beatIndex: 0, stringIndex: 1 };
  const string = beat.voice.bar.staff.isPercussion ? defaultDrumCursorLine(beat) : 1;
  return locationOfBeat(beat, string);
}

export function restoreTabViewState(
  editor: ViewStateEditor,
  trackList: ViewStateTrackList,
  playerBar: ViewStatePlayerBar,
  viewState: TabViewState | undefined,
): void {
  const api = editor.api;
  if (!api?.score) return;
  const storedTick =
    viewState && typeof viewState.playbackTick === 'number' && Number.isFinite(viewState.playbackTick)
      ? viewState.playbackTick
      : undefined;
  const cursorLocation = viewState?.cursorLocation ? { ...viewState.cursorLocation } : defaultCursorLocation(api);
  editor.clearCursor();
  editor.stageViewStateRestore({
    cursorLocation,
    playbackTick: storedTick ?? firstBeatStartTick(api),
    viewportScroll: viewState?.viewportScroll ? { ...viewState.viewportScroll } : { top: 0, left: 0 },
  });
  if (!viewState) {
    playerBar.resetToDefaultPlaybackHead();
    trackList.syncFromApi(api, { preserveSelection: false });
    return;
  }
  trackList.setSelectedTrackIndexes([...viewState.selectedTrackIndexes]);
  if (storedTick !== undefined) {
    api.tickPosition = storedTick;
    playerBar.syncAfterScoreReload(storedTick);
  } else {
    playerBar.resetToDefaultPlaybackHead();
  }
  const first = viewState.selectedTrackIndexes[0];
  if (first !== undefined) {
    const track = trackList.getApiTrack(first);
    if (track && !api.tracks.includes(track)) api.renderTracks([track]);
  }
  trackList.syncFromApi(api, { preserveSelection: true });
}
