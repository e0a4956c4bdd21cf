// The score functions only the track operations use: id renumbering of a copied
// track, the JSON form they edit tracks in, and empty beats. Finishing, rebuilding and empty scores
// are the score view's own (score/scoreModel.ts).
import { model, type Settings } from '@coderline/alphatab';

type Score = model.Score;
type Json = Record<string, unknown>;

export function scoreToJsonObject(score: Score): Json {
  return JSON.parse(model.JsonConverter.scoreToJson(score)) as Json;
}

export function scoreFromJsonObject(json: Json, settings: Settings): Score {
  return model.JsonConverter.jsonToScore(JSON.stringify(json), settings);
}

export function createEmptyBeat(): model.Beat {
  const beat = new model.Beat();
  beat.duration = model.Duration.Whole;
  beat.isEmpty = true;
  return beat;
}

const asArray = (x: unknown): Json[] => (Array.isArray(x) ? (x as Json[]) : []);

interface IdWalk {
  bars: Json[];
  voices: Json[];
  beats: Json[];
  notes: Json[];
}

function walkTrack(track: Json): IdWalk {
  const walk: IdWalk = { bars: [], voices: [], beats: [], notes: [] };
  for (const staff of asArray(track.staves)) {
    for (const bar of asArray(staff.bars)) {
      walk.bars.push(bar);
      for (const voice of asArray(bar.voices)) {
        walk.voices.push(voice);
        for (const beat of asArray(voice.beats)) {
          walk.beats.push(beat);
          walk.notes.push(...asArray(beat.notes));
        }
      }
    }
  }
  return walk;
}

const maxId = (items: Json[]) => items.reduce((m, x) => (typeof x.id === 'number' ? Math.max(m, x.id) : m), -1);

/** Fresh ids for a copied track (in alphaTab's JSON form), above every id of all tracks. */
export function renumberDuplicatedTrackIds(trackJson: Json, tracksJson: Json[]): void {
  const all = tracksJson.map(walkTrack);
  const highest = (pick: (w: IdWalk) => Json[]) => Math.max(-1, ...all.map((w) => maxId(pick(w))));
  const copy = walkTrack(trackJson);
  const next = {
    bars: highest((w) => w.bars) + 1,
    voices: highest((w) => w.voices) + 1,
    beats: highest((w) => w.beats) + 1,
    notes: highest((w) => w.notes) + 1,
  };
  const renumber = (items: Json[], kind: keyof typeof next, map?: Map<number, number>) => {
    for (const item of items) {
      if (typeof item.id !== 'number') continue;
      const fresh = next[kind]++;
      map?.set(item.id, fresh);
      item.id = fresh;
    }
  };
  const noteIds = new Map<number, number>();
  renumber(copy.bars, 'bars');
  renumber(copy.voices, 'voices');
  renumber(copy.beats, 'beats');
  renumber(copy.notes, 'notes', noteIds);
  for (const note of copy.notes) {
    for (const [key, value] of Object.entries(note)) {
      const renumbered = typeof value === 'number' ? noteIds.get(value) : undefined;
      if (key !== 'id' && key.endsWith('noteid') && renumbered !== undefined) note[key] = renumbered;
    }
  }
  raiseIdAllocators(next);
}

/** alphaTab hands out ids from static counters; they must not give a copied id out again. */
function raiseIdAllocators(next: { bars: number; voices: number; beats: number; notes: number }): void {
  const raise = (owner: unknown, field: string, value: number) => {
    const holder = owner as Record<string, unknown>;
    if (typeof holder[field] === 'number' && (holder[field] as number) < value) holder[field] = value;
  };
  raise(model.Bar, '_globalBarId', next.bars);
  raise(model.Voice, '_globalVoiceId', next.voices);
  raise(model.Beat, '_globalBeatId', next.beats);
  raise(model.Note, 'globalNoteId', next.notes);
}
