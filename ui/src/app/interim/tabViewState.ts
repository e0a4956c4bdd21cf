// A tab's view (selection, scroll, position, cursor) kept while another tab is active.
// Without a laid-out score there is nothing to keep.
import type { EditorStore } from './EditorStore';
import type { TrackListStore } from '../../mixer/TrackListStore';

export interface TabViewState {
  selectedTrackIndexes: number[];
}

export function captureTabViewState(editor: EditorStore, trackList: TrackListStore): TabViewState | null {
  if (!editor.hasScore) return null;
  return { selectedTrackIndexes: [...trackList.selectedTrackIndexes] };
}

export function restoreTabViewState(_editor: EditorStore, trackList: TrackListStore, viewState: TabViewState | null | undefined): void {
  if (viewState && viewState.selectedTrackIndexes.length > 0) trackList.selectedTrackIndexes = new Set(viewState.selectedTrackIndexes);
}
