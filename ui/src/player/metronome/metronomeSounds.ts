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

/** Tail after the ramp so the oscillator never stops above silence. */
export const CLICK_STOP_TAIL_SECONDS = 0.01;
export const CLICK_RAMP_FLOOR_GAIN = 0.0001;
