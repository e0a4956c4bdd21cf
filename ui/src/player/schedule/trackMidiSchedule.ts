// The form of one track's MIDI schedule as the desktop's "send_track_midi_schedule" takes it.

/** Articulation ids the engine's articulation maps use (same numbers as the shared articulation table). */
export const MidiArticulation = {
  Normal: 0,
  PalmMute: 1,
  DeadNote: 2,
  HarmonicNatural: 3,
  HarmonicArtificial: 4,
  HarmonicPinch: 5,
  HarmonicTap: 6,
  Slap: 7,
  Pop: 8,
  Tap: 9,
  LeftHandTap: 10,
  PickSlide: 11,
  DeadSlap: 12,
  Golpe: 13,
  Staccato: 14,
  HammerOn: 15,
  HarmonicFeedback: 16,
} as const;

export type MidiArticulation = (typeof MidiArticulation)[keyof typeof MidiArticulation];

export const MidiStatus = { NoteOn: 144, NoteOff: 128, PitchBend: 224 } as const;

/** One event, all integers. Bends carry the 14-bit value as low (data1) and high (data2) 7 bits. */
export interface TrackMidiEventInput {
  tickPosition: number;
  status: number;
  channel: number;
  data1: number;
  data2: number;
  articulation: number;
  sequence: number;
}

export interface TempoCurve {
  tickPositions: number[];
  tempoMilliBpms: number[];
}

export interface BeatGrid {
  startTicks: number[];
  ticksPerBeat: number[];
  beatsPerBar: number[];
}

export interface TrackMidiSchedule {
  events: TrackMidiEventInput[];
  ticksPerQuarter: number;
  tempoBpm: number;
  tempoCurve: TempoCurve;
  beatGrid: BeatGrid;
}
