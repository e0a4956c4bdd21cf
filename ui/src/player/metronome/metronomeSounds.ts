// The in-page click tones; an unknown sound name plays the click.

export interface MetronomeSound {
  type: OscillatorType;
  frequency: number;
  accentFrequency: number;
  durationSeconds: number;
}

export const metronomeSounds: Record<'click' | 'bell', MetronomeSound> = {
  click: { type: 'square', frequency: 1400, accentFrequency: 2200, durationSeconds: 0.04 },
  bell: { type: 'sine', frequency: 988, accentFrequency: 1568, durationSeconds: 0.14 },
};

export function metronomeSoundByName(name: string): MetronomeSound {
  return name === 'bell' ? metronomeSounds.bell : metronomeSounds.click;
}

/**
 * How far ahead of the context's clock a tone is placed that has no place of its own, and the
 * count-in's first click: the clock the page reads lags what the audio has already rendered.
 */
export const CLICK_START_LEAD_SECONDS = 0.05;

/** Tail after the decay, at the floor, so a tone never ends above silence. */
export const CLICK_STOP_TAIL_SECONDS = 0.01;
export const CLICK_RAMP_FLOOR_GAIN = 0.0001;
