// A root store whose score view is alphaTab's real model behind a stand-in of the instance.
import type * as alphaTab from '@coderline/alphatab';
import { RootStore } from '../../RootStore';
import { FakeScoreApi } from '../../../score/testing/fakeScoreApi';
import type { ScoreViewApi } from '../../../score/scoreView';

// The instance's mixer calls, which a restored score's track list makes, and the playback range
// calls and score hand-over an edit's commit makes.
export class MixingScoreApi extends FakeScoreApi {
  changeTrackMute() {}
  changeTrackSolo() {}
  changeTrackVolume() {}
  highlightPlaybackRange() {}
  clearPlaybackRangeHighlight() {}
  renderScore(score: alphaTab.model.Score, positions: number[]) {
    this.load(score, positions);
  }
}

export function rootWithScoreView() {
  const root = new RootStore({ windowKind: 'main' });
  const api = new MixingScoreApi();
  root.projectTabs.bindTabApi(api as unknown as ScoreViewApi);
  root.editor.attachApi(api as never);
  return { root, api };
}

