// Adding bars and blank beats while the user types. A new bar takes its staff's clef, clef ottava
// and key signature from the neighbouring bar of the same staff, so an appended bar of a bass part
// stays in bass clef.
import * as alphaTab from '@coderline/alphatab';
import {
  beatLength,
  copyBeatRhythm,
  insertBeatAfter,
  nominalBarLength,
  reindexBars,
  reindexMasterBars,
  updateBeatDurationsLogged,
  voiceBeatLengthSum,
} from './modelEdit';
import { barIndexOf, createBlankBeat, findBarOfMasterBar, makeRebuiltBarStructure, type RebuiltBarStructure } from './clipboard';

type Beat = alphaTab.model.Beat;
type Bar = alphaTab.model.Bar;
type Staff = alphaTab.model.Staff;
type Score = alphaTab.model.Score;
type MasterBar = alphaTab.model.MasterBar;

export function isBarBlank(bar: Bar): boolean {
  return bar.voices.every((v) => v.beats.every((b) => b.isEmpty && !b.notes.some((n) => n.isVisible)));
}

export function resetBarVoices(bar: Bar, voiceCount: number = bar.voices.length): void {
  const count = Math.max(1, voiceCount);
  while (bar.voices.length > count) bar.voices.pop();
  while (bar.voices.length < count) bar.addVoice(new alphaTab.model.Voice());
  bar.voices.forEach((voice, i) => {
    voice.index = i;
    voice.bar = bar;
    voice.beats.splice(0, voice.beats.length);
    const beat = createBlankBeat();
    voice.addBeat(beat);
    updateBeatDurationsLogged(beat);
  });
}

function copySignature(from: MasterBar | undefined, to: MasterBar): void {
  if (!from) return;
  to.timeSignatureNumerator = from.timeSignatureNumerator;
  to.timeSignatureDenominator = from.timeSignatureDenominator;
}

export function insertMasterBarAt(score: Score, index: number): MasterBar {
  const masterBar = new alphaTab.model.MasterBar();
  copySignature(score.masterBars[index] ?? score.masterBars[index - 1], masterBar);
  score.addMasterBar(masterBar);
  score.masterBars.pop();
  score.masterBars.splice(Math.min(Math.max(0, index), score.masterBars.length), 0, masterBar);
  reindexMasterBars(score);
  return masterBar;
}

export function copyStaffAttributes(from: Bar | undefined, to: Bar): void {
  if (!from) return;
  to.clef = from.clef;
  to.clefOttava = from.clefOttava;
  to.keySignature = from.keySignature;
  to.keySignatureType = from.keySignatureType;
}

export function insertBarAt(staff: Staff, index: number, voiceCount: number): Bar {
  const bar = new alphaTab.model.Bar();
  const position = Math.min(Math.max(0, index), staff.bars.length);
  copyStaffAttributes(staff.bars[position - 1] ?? staff.bars[position], bar);
  staff.addBar(bar);
  staff.bars.pop();
  staff.bars.splice(position, 0, bar);
  reindexBars(staff);
  resetBarVoices(bar, voiceCount);
  return bar;
}

export function insertBarAfterBeat(beat: Beat, score: Score, settings: alphaTab.Settings, stringIndex: number): RebuiltBarStructure | undefined {
  if (score.tracks.length === 0) return undefined;
  const a = barIndexOf(beat.voice.bar);
  const v = Math.max(0, beat.voice.bar.voices.indexOf(beat.voice));
  const cursorStaff = beat.voice.bar.staff;
  const counts = new Map<Staff, number>();
  for (const track of score.tracks) {
    for (const staff of track.staves) {
      const reference = staff.bars[a] ?? staff.bars[staff.bars.length - 1];
      counts.set(staff, Math.max(1, reference?.voices.length ?? 1));
    }
  }
  const masterBar = insertMasterBarAt(score, a + 1);
  copySignature(score.masterBars[a + 2] ?? score.masterBars[a], masterBar);
  for (const [staff, count] of counts) {
    const bar = insertBarAt(staff, a + 1, count);
    if (staff === cursorStaff) {
      const first = (bar.voices[v] ?? bar.voices[0]).beats[0];
      copyBeatRhythm(beat, first);
      updateBeatDurationsLogged(first);
    }
  }
  return makeRebuiltBarStructure(score, settings, { masterBarIndex: a + 1, voiceIndex: v, beatIndex: 0, stringIndex });
}

export function appendBlankBeatIfRoom(beat: Beat): Beat | undefined {
  if (beat.isEmpty || isBarBlank(beat.voice.bar)) return undefined;
  const length = beatLength(beat);
  const room = nominalBarLength(beat.voice.bar.masterBar);
  if (length <= 0 || voiceBeatLengthSum(beat.voice) + length > room + 0.0001) return undefined;
  const blank = new alphaTab.model.Beat();
  blank.isEmpty = true;
  blank.deadSlapped = false;
  copyBeatRhythm(beat, blank);
  if (!insertBeatAfter(beat.voice, beat, blank)) return undefined;
  updateBeatDurationsLogged(blank);
  return blank;
}

export function appendBarAtScoreEnd(beat: Beat): Beat | undefined {
  const voice = beat.voice;
  const bar = voice.bar;
  const k = voice.beats.indexOf(beat);
  if (k < 0) return undefined;
  if (!isBarBlank(bar) && k !== voice.beats.length - 1) return undefined;
  const score = bar.staff.track.score;
  const lastMasterBar = score.masterBars[score.masterBars.length - 1];
  if (bar.masterBar !== lastMasterBar) return undefined;
  const masterBar = new alphaTab.model.MasterBar();
  copySignature(lastMasterBar, masterBar);
  score.addMasterBar(masterBar);
  reindexMasterBars(score);
  const voiceIndex = Math.max(0, bar.voices.indexOf(voice));
  let result: Beat | undefined;
  for (const track of score.tracks) {
    for (const staff of track.staves) {
      const reference = findBarOfMasterBar(staff, lastMasterBar.index) ?? staff.bars[staff.bars.length - 1];
      if (!reference) continue;
      const added = insertBarAt(staff, staff.bars.length, Math.max(1, reference.voices.length));
      copyStaffAttributes(reference, added);
      if (staff === bar.staff) {
        const target = added.voices[voiceIndex] ?? added.voices[0];
        const first = target.beats[0];
        copyBeatRhythm(beat, first);
        updateBeatDurationsLogged(first);
        result = first;
      }
    }
  }
  return result;
}
