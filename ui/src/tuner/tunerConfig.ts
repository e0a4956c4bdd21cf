// The tuner's working parameters, the five user sliders that scale them, and the bounds of the
// developer fields. Pure data and arithmetic: the detector, the view and the settings all read it.

export interface TunerConfig {
  bufferSize: number;
  clarityThreshold: number;
  minFrequency: number;
  maxFrequency: number;
  smoothingAlpha: number;
  medianWindow: number;
  greenZoneCents: number;
  trailDurationSec: number;
  attackBlankMs: number;
  attackRmsRatio: number;
  rmsGateHigh: number;
  rmsGateLow: number;
  rmsGateRelease: number;
  rmsGateEnabled: boolean;
  spectralThreshold: number;
  spectralEnabled: boolean;
  octaveLockEnabled: boolean;
  lowpassFreq: number;
}

export const TUNER_CONFIG_DEFAULTS: Readonly<TunerConfig> = Object.freeze({
  bufferSize: 4096,
  clarityThreshold: 0.92,
  minFrequency: 30,
  maxFrequency: 500,
  smoothingAlpha: 0.15,
  medianWindow: 7,
  greenZoneCents: 13,
  trailDurationSec: 3,
  attackBlankMs: 120,
  attackRmsRatio: 3,
  rmsGateHigh: 0.008,
  rmsGateLow: 0.003,
  rmsGateRelease: 0.9985,
  rmsGateEnabled: true,
  spectralThreshold: 0.25,
  spectralEnabled: true,
  octaveLockEnabled: true,
  lowpassFreq: 350,
});

export const TUNER_CONFIG_KEYS = Object.keys(TUNER_CONFIG_DEFAULTS) as (keyof TunerConfig)[];

export interface TunerSliderValues {
  sensitivity: number;
  smoothness: number;
  greenZone: number;
  rmsGate: number;
  spectral: number;
}
export type TunerSliderKey = keyof TunerSliderValues;

export interface TunerSwitchValues {
  rmsGateEnabled: boolean;
  spectralEnabled: boolean;
  octaveLockEnabled: boolean;
}
export type TunerSwitchKey = keyof TunerSwitchValues;

export const TUNER_SLIDER_DEFAULTS: Readonly<TunerSliderValues> = Object.freeze({
  sensitivity: 50,
  smoothness: 70,
  greenZone: 13,
  rmsGate: 8,
  spectral: 50,
});
export const TUNER_SLIDER_RANGES: Readonly<Record<TunerSliderKey, readonly [number, number]>> = Object.freeze({
  sensitivity: [0, 100],
  smoothness: [0, 100],
  greenZone: [3, 25],
  rmsGate: [0, 100],
  spectral: [0, 100],
});
export const TUNER_SWITCH_DEFAULTS: Readonly<TunerSwitchValues> = Object.freeze({
  rmsGateEnabled: true,
  spectralEnabled: true,
  octaveLockEnabled: true,
});
export const TUNER_SWITCH_KEYS = Object.keys(TUNER_SWITCH_DEFAULTS) as TunerSwitchKey[];

/** Nearest integer, halves upward (Math.round rounds -0.5 up as well, which is what is meant). */
export const roundHalfUp = (x: number): number => Math.floor(x + 0.5);

// Each slider position s (0..100, the green zone 3..25) written into the working parameters.
export const TUNER_SLIDER_MAPPINGS: Readonly<Record<TunerSliderKey, (config: TunerConfig, s: number) => void>> = {
  sensitivity: (config, s) => {
    config.clarityThreshold = 0.95 - 0.25 * (s / 100);
  },
  smoothness: (config, s) => {
    const t = s / 100;
    config.smoothingAlpha = 0.4 - 0.3 * t;
    config.medianWindow = roundHalfUp(3 + 8 * t);
  },
  greenZone: (config, s) => {
    config.greenZoneCents = s;
  },
  rmsGate: (config, s) => {
    const t = s / 100;
    config.rmsGateHigh = 0.003 + 0.027 * t;
    config.rmsGateLow = 0.001 + 0.009 * t;
  },
  spectral: (config, s) => {
    config.spectralThreshold = 0.4 - 0.3 * (s / 100);
  },
};

/** The mappings that scale a parameter, run at the slider defaults when nothing is stored or on a reset. */
export const SCALED_SLIDERS: readonly TunerSliderKey[] = ['sensitivity', 'smoothness', 'rmsGate', 'spectral'];

export function applyDefaultSliderMappings(config: TunerConfig): void {
  for (const key of SCALED_SLIDERS) TUNER_SLIDER_MAPPINGS[key](config, TUNER_SLIDER_DEFAULTS[key]);
}

/** The parameters the tuner runs with when nothing is stored. */
export function workingConfigDefaults(): TunerConfig {
  const config = { ...TUNER_CONFIG_DEFAULTS };
  applyDefaultSliderMappings(config);
  return config;
}

export type TunerNumberKey = Exclude<keyof TunerConfig, TunerSwitchKey>;

export interface DevFieldBounds {
  key: TunerNumberKey;
  step: number;
  min: number;
  max: number;
}

// The developer fields, in the order they are shown and written back.
export const TUNER_DEV_FIELDS: readonly DevFieldBounds[] = [
  { key: 'clarityThreshold', step: 0.01, min: 0.5, max: 0.99 },
  { key: 'smoothingAlpha', step: 0.05, min: 0.05, max: 0.8 },
  { key: 'medianWindow', step: 2, min: 3, max: 15 },
  { key: 'greenZoneCents', step: 1, min: 3, max: 25 },
  { key: 'trailDurationSec', step: 0.5, min: 1, max: 10 },
  { key: 'bufferSize', step: 2048, min: 2048, max: 8192 },
  { key: 'minFrequency', step: 5, min: 20, max: 100 },
  { key: 'maxFrequency', step: 50, min: 200, max: 1000 },
  { key: 'attackBlankMs', step: 10, min: 0, max: 500 },
  { key: 'attackRmsRatio', step: 0.5, min: 1, max: 10 },
  { key: 'rmsGateHigh', step: 0.001, min: 0.001, max: 0.1 },
  { key: 'rmsGateLow', step: 0.001, min: 0.001, max: 0.05 },
  { key: 'rmsGateRelease', step: 0.0005, min: 0.99, max: 1 },
  { key: 'spectralThreshold', step: 0.05, min: 0.05, max: 0.8 },
  { key: 'lowpassFreq', step: 50, min: 0, max: 1000 },
];

/** The buffer sizes the analyser is given: powers of two only (its FFT size setter throws otherwise). */
export const TUNER_BUFFER_SIZES: readonly number[] = [2048, 4096, 8192];

/** The offered buffer size nearest to a value; a tie goes to the larger size. */
export function nearestBufferSize(value: number): number {
  if (!Number.isFinite(value)) return TUNER_CONFIG_DEFAULTS.bufferSize;
  let best = TUNER_BUFFER_SIZES[0];
  for (const size of TUNER_BUFFER_SIZES) if (Math.abs(size - value) <= Math.abs(best - value)) best = size;
  return best;
}

/**
 * The value a developer field's text gives its key: clamped to the field's bounds (the buffer size to
 * the nearest offered size); empty or unreadable text keeps the previous value.
 */
export function devFieldValue(field: DevFieldBounds, text: string, previous: number): number {
  const trimmed = text.trim();
  const value = trimmed === '' ? Number.NaN : Number(trimmed);
  if (!Number.isFinite(value)) return previous;
  if (field.key === 'bufferSize') return nearestBufferSize(value);
  return Math.min(field.max, Math.max(field.min, value));
}
