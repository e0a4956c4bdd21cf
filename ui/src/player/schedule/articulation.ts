// Which playing technique a note-on stands for, so the engine can pick the matching sample layer.

import { model, type midi } from '@coderline/alphatab';
import { MidiArticulation } from './trackMidiSchedule';

const harmonicIds = new Map<number, MidiArticulation>([
  [model.HarmonicType.Natural, MidiArticulation.HarmonicNatural],
  [model.HarmonicType.Artificial, MidiArticulation.HarmonicArtificial],
  [model.HarmonicType.Pinch, MidiArticulation.HarmonicPinch],
  [model.HarmonicType.Tap, MidiArticulation.HarmonicTap],
  [model.HarmonicType.Feedback, MidiArticulation.HarmonicFeedback],
]);

/** The first rule that holds decides; beat-wide techniques outrank the note's own. */
export function articulationOfNote(note: model.Note): MidiArticulation {
  const beat = note.beat;
  if (beat.deadSlapped) return MidiArticulation.DeadSlap;
  if (beat.golpe !== model.GolpeType.None) return MidiArticulation.Golpe;
  if (note.slideOutType === model.SlideOutType.PickSlideDown || note.slideOutType === model.SlideOutType.PickSlideUp)
    return MidiArticulation.PickSlide;
  if (note.isDead) return MidiArticulation.DeadNote;
  const harmonic = harmonicIds.get(note.harmonicType);
  if (harmonic !== undefined) return harmonic;
  if (beat.slap) return MidiArticulation.Slap;
  if (beat.pop) return MidiArticulation.Pop;
  if (beat.tap) return MidiArticulation.Tap;
  if (note.isLeftHandTapped) return MidiArticulation.LeftHandTap;
  if (note.isPalmMute) return MidiArticulation.PalmMute;
  // A pull-off lands lower than its origin and plays as a plain note.
  const origin = note.hammerPullOrigin;
  if (note.isHammerPullDestination && origin && note.realValue > origin.realValue) return MidiArticulation.HammerOn;
  if (note.isStaccato) return MidiArticulation.Staccato;
  return MidiArticulation.Normal;
}

export type ArticulationResolver = (key: number, tick: number) => MidiArticulation;

/** Finds the note of the track sounding the (untransposed) key at the tick through the generator's tick lookup. */
export function createArticulationResolver(generator: midi.MidiFileGenerator, trackIndex: number): ArticulationResolver {
  const tracks = new Set([trackIndex]);
  // Note-ons come in tick order, so the previous result is a good place for the lookup to start.
  let hint: ReturnType<typeof generator.tickLookup.findBeat> = null;
  // The notes of a chord share their tick and so their lookup.
  let lastTick = Number.NaN;
  let found: ReturnType<typeof generator.tickLookup.findBeat> = null;
  return (key, tick) => {
    if (tick !== lastTick) {
      found = generator.tickLookup.findBeat(tracks, tick, hint);
      lastTick = tick;
      if (found) hint = found;
    }
    if (!found) return MidiArticulation.Normal;
    const candidates: model.Beat[] = [found.beat];
    for (const item of found.beatLookup?.highlightedBeats ?? []) {
      if (item.beat !== found.beat) candidates.push(item.beat);
    }
    for (const beat of candidates) {
      if (beat.voice.bar.staff.track.index !== trackIndex) continue;
      for (const note of beat.notes) {
        if (note.calculateRealValue(generator.applyTranspositionPitches, true) === key) return articulationOfNote(note);
      }
    }
    return MidiArticulation.Normal;
  };
}
