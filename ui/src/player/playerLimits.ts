// The limits and time rules of the player: one place to read and tune them.

export const MASTER_VOLUME_MIN = 0;
export const MASTER_VOLUME_MAX = 2;

/** How far a looked-up beat may start from the tick and still be believed; also the margin that
 * tells a head still at the start from one that has played on. */
export const BEAT_LOOKUP_TICK_TOLERANCE = 96;

/** A start this close after the first bar's start begins at the bar's start. */
export const START_SNAP_TICKS = 240;

/** Store updates during a slider drag. */
export const SLIDER_STORE_THROTTLE_MS = 16;
/** Every value streamed to the engine. */
export const ENGINE_VALUE_THROTTLE_MS = 40;

export const TEMPO_MIN_BPM = 1;
export const TEMPO_MAX_BPM = 999;

/** Metronome levels live on the volume scale with a +10 dB ceiling. */
export const METRONOME_MIN_DB = -48;
export const METRONOME_MAX_DB = 10;

/** Tempo markers closer than this lie at the same position in their bar. */
export const TEMPO_RATIO_TOLERANCE = 0.0001;
export const DEFAULT_TEMPO_BPM = 120;
export const GRADUAL_TEMPO_MAX_STEPS = 16;
