import { InstrumentPanelStore } from './InstrumentPanelStore';
import type { PlaybackSyncStore } from './PlaybackSyncStore';

export class PianoRollStore extends InstrumentPanelStore {
  constructor(
    readonly editor: unknown,
    readonly playbackSync: PlaybackSyncStore,
  ) {
    super(false, false);
  }
}
