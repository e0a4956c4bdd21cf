import { makeObservable, action } from 'mobx';
import { InstrumentPanelStore } from './InstrumentPanelStore';
import type { PlaybackSyncStore } from './PlaybackSyncStore';

/** The fretboard panel; it also plays a beat back when the score asks for it. */
export class FretboardStore extends InstrumentPanelStore {
  onAuditionEnded: (() => void) | null = null;

  constructor(
    readonly editor: unknown,
    readonly playbackSync: PlaybackSyncStore,
  ) {
    super(true);
    makeObservable(this, { auditionBeat: action.bound });
  }

  auditionBeat(_beat: unknown): void {
    // Nothing sounds yet; the caller still gets its end so the score can restore itself.
    this.onAuditionEnded?.();
  }
}
