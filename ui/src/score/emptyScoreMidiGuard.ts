// alphaTab builds its multi-bar rest lookup from the first rendered track while it generates MIDI,
// and it generates MIDI by itself when its player becomes ready and whenever a score is loaded. A
// new score has no tracks, so every one of those generations would throw. The guard lets alphaTab
// generate without the lookup then (an empty song, so the player never keeps the previous score's).
import type * as alphaTab from '@coderline/alphatab';

interface TrackHolder {
  _tracks?: Array<alphaTab.model.Track | undefined> | null;
  loadMidiForScore(): void;
}

const guarded = new WeakSet<object>();

export function guardEmptyScoreMidiLoad(api: Pick<alphaTab.AlphaTabApi, 'loadMidiForScore'>): void {
  if (guarded.has(api)) return;
  guarded.add(api);
  const holder = api as unknown as TrackHolder;
  const generate = holder.loadMidiForScore;
  holder.loadMidiForScore = function loadMidiForScore(this: TrackHolder) {
    const tracks = this._tracks;
    const complete = !tracks || (tracks.length > 0 && tracks.every((t) => !!t));
    if (complete) {
      generate.call(this);
      return;
    }
    // Without a track list alphaTab leaves the lookup out; a list with gaps is read as its tracks.
    const present = tracks.filter((t): t is alphaTab.model.Track => !!t);
    this._tracks = present.length > 0 ? present : null;
    try {
      generate.call(this);
    } finally {
      this._tracks = tracks;
    }
  };
}
