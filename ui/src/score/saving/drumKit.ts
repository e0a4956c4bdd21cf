import * as alphaTab from '@coderline/alphatab';

type InstrumentArticulation = alphaTab.model.InstrumentArticulation;

let kit: Map<number, InstrumentArticulation> | null = null;

// A drum note of a track without its own articulation list names one of alphaTab's built-in drum
// sounds by id (Guitar Pro 3 to 5 drums, alphaTex). alphaTab keeps that kit to itself; its Guitar
// Pro 7 writer puts the whole kit into the file of such a track, so one empty drum track written
// and read back gives the kit as a file holds it: id (the sound's input MIDI number), element,
// staff line, note heads, technique symbol and output MIDI number.
function readBuiltInKit(): Map<number, InstrumentArticulation> {
  const settings = new alphaTab.Settings();
  const score = new alphaTab.model.Score();
  score.addMasterBar(new alphaTab.model.MasterBar());
  const track = new alphaTab.model.Track();
  track.ensureStaveCount(1);
  track.staves[0].isPercussion = true;
  const bar = new alphaTab.model.Bar();
  const voice = new alphaTab.model.Voice();
  const beat = new alphaTab.model.Beat();
  beat.isEmpty = true;
  voice.addBeat(beat);
  bar.addVoice(voice);
  track.staves[0].addBar(bar);
  score.addTrack(track);
  score.finish(settings);
  const bytes = new alphaTab.exporter.Gp7Exporter().export(score, settings);
  const read = alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, settings);
  const lookup = new Map<number, InstrumentArticulation>();
  for (const articulation of read.tracks[0].percussionArticulations) {
    if (!lookup.has(articulation.id)) lookup.set(articulation.id, articulation);
  }
  return lookup;
}

/** alphaTab's built-in drum sound with this id, or undefined for an id the kit does not hold. */
export function builtInDrumSound(id: number): InstrumentArticulation | undefined {
  kit ??= readBuiltInKit();
  return kit.get(id);
}

export function copyArticulation(source: InstrumentArticulation): InstrumentArticulation {
  const copy = new alphaTab.model.InstrumentArticulation(
    source.elementType,
    source.staffLine,
    source.outputMidiNumber,
    source.noteHeadDefault,
    source.noteHeadHalf,
    source.noteHeadWhole,
    source.techniqueSymbol,
    source.techniqueSymbolPlacement,
  );
  copy.id = source.id;
  return copy;
}

/**
 * The articulation a percussion note plays and shows: the track's own list entry at its index,
 * else the built-in sound with that id (alphaTab reads the value so when the list is shorter).
 */
export function drumArticulationOf(note: alphaTab.model.Note): InstrumentArticulation | undefined {
  const index = note.percussionArticulation;
  if (index < 0) return undefined;
  const list = note.beat.voice.bar.staff.track.percussionArticulations;
  return index < list.length ? list[index] : builtInDrumSound(index);
}
