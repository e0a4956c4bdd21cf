// Position queries over the score model that the player needs: where beats and bars start on
// the playback time axis and which beat follows which.
import type { midi, model } from '@coderline/alphatab';
import type { PlayerApi } from './playerApi';

/** A master bar's start on the playback axis: the tick cache's when usable, else its own. */
export function masterBarPlaybackStart(bar: model.MasterBar, tickCache: midi.MidiTickLookup | null | undefined): number {
  if (tickCache) {
    try {
      const start = tickCache.getMasterBarStart(bar);
      if (Number.isFinite(start) && (bar.index === 0 || start > 0)) return start;
    } catch {
      // A bar the cache does not know falls back to its own start.
    }
  }
  return Number.isFinite(bar.start) ? bar.start : 0;
}

export function beatAbsoluteStartTick(beat: model.Beat): number | null {
  if (Number.isFinite(beat.absolutePlaybackStart)) return beat.absolutePlaybackStart;
  const barStart = beat.voice?.bar?.masterBar?.start;
  if (Number.isFinite(beat.playbackStart) && Number.isFinite(barStart)) return beat.playbackStart + barStart;
  return null;
}

/** The tick cache's start of the beat, else its absolute start in the score. */
export function beatStartTick(beat: model.Beat, tickCache: midi.MidiTickLookup | null | undefined): number | null {
  if (tickCache) {
    try {
      const start = tickCache.getBeatStart(beat);
      if (Number.isFinite(start)) return start;
    } catch {
      // Fall back to the score's own position.
    }
  }
  return beatAbsoluteStartTick(beat);
}

export function staffBarAtMasterBar(staff: model.Staff, index: number): model.Bar | null {
  const byPosition = staff.bars[index];
  if (byPosition && byPosition.index === index) return byPosition;
  return staff.bars.find((b) => b.index === index) ?? null;
}

export function defaultPlaybackHeadTick(api: PlayerApi | null): number {
  const score = api?.score;
  if (!score) return 0;
  const staff = score.tracks[0]?.staves[0];
  if (staff) {
    for (const bar of staff.bars) {
      for (const voice of bar.voices) {
        const beat = voice.beats[0];
        if (!beat) continue;
        const tick = beatAbsoluteStartTick(beat);
        if (tick !== null) return tick;
      }
    }
  }
  const first = score.masterBars[0];
  return first && Number.isFinite(first.start) ? first.start : 0;
}

export function adjacentBeat(beat: model.Beat, direction: -1 | 1): model.Beat | null {
  const beats = beat.voice.beats;
  const at = beats.indexOf(beat);
  const near = at >= 0 ? beats[at + direction] : undefined;
  if (near) return near;
  const bar = direction > 0 ? beat.voice.bar.nextBar : beat.voice.bar.previousBar;
  const voice = bar?.voices[beat.voice.index];
  if (!voice || voice.beats.length === 0) return null;
  return direction > 0 ? voice.beats[0] : voice.beats[voice.beats.length - 1];
}

/** The first beat of the first voice at a master bar, over tracks and staves in order. */
export function firstBeatAtMasterBar(score: model.Score, index: number, which: 'first' | 'last'): model.Beat | null {
  for (const track of score.tracks) {
    for (const staff of track.staves) {
      const beats = staffBarAtMasterBar(staff, index)?.voices[0]?.beats;
      if (beats && beats.length > 0) return which === 'first' ? beats[0] : beats[beats.length - 1];
    }
  }
  return null;
}
