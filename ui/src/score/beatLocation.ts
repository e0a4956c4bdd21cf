import type * as alphaTab from '@coderline/alphatab';

export interface CursorLocation {
  masterBarIndex: number;
  voiceIndex: number;
  beatIndex: number;
  stringIndex: number;
}

export function locationOfBeat(beat: alphaTab.model.Beat, stringIndex: number): CursorLocation {
  return {
    masterBarIndex: beat.voice.bar.index,
    voiceIndex: beat.voice.index,
    beatIndex: beat.index,
    stringIndex,
  };
}

type RenderedTracks = { tracks: alphaTab.model.Track[] };

export function firstDisplayedBeat(api: RenderedTracks): alphaTab.model.Beat | undefined {
  return api.tracks[0]?.staves[0]?.bars[0]?.voices[0]?.beats[0];
}

export function firstBeatStartTick(api: RenderedTracks): number {
  return firstDisplayedBeat(api)?.absolutePlaybackStart ?? 0;
}

// Staff lines a percussion staff's articulations sit on (half staff spaces, larger is lower).
export function drumStaffLines(staff: alphaTab.model.Staff): number[] {
  const lines = staff.track.percussionArticulations.map((articulation) => articulation.staffLine);
  return [...new Set(lines)].sort((a, b) => a - b);
}
