// How fast the mixer meters fall, per animation frame, and below which level a meter is gone.
export const DISPLAY_DECAY_PLAYING = 0.9;
export const DISPLAY_DECAY_STOPPED = 0.94;
export const PULSE_DECAY_PLAYING = 0.86;
export const PULSE_DECAY_STOPPED = 0.92;
export const METER_FLOOR = 0.002;
