import { describe, expect, it } from 'vitest';
import {
  TUNER_CONFIG_DEFAULTS,
  TUNER_DEV_FIELDS,
  TUNER_SLIDER_MAPPINGS,
  devFieldValue,
  workingConfigDefaults,
  type TunerConfig,
  type TunerSliderKey,
} from './tunerConfig';

describe('slider mappings', () => {
  it.each<{ slider: TunerSliderKey; at: number; gives: Partial<TunerConfig> }>([
    { slider: 'sensitivity', at: 0, gives: { clarityThreshold: 0.95 } },
    { slider: 'sensitivity', at: 50, gives: { clarityThreshold: 0.825 } },
    { slider: 'sensitivity', at: 100, gives: { clarityThreshold: 0.7 } },
    { slider: 'smoothness', at: 0, gives: { smoothingAlpha: 0.4, medianWindow: 3 } },
    { slider: 'smoothness', at: 62, gives: { medianWindow: 8 } },
    { slider: 'smoothness', at: 69, gives: { medianWindow: 9 } },
    { slider: 'smoothness', at: 70, gives: { smoothingAlpha: 0.19, medianWindow: 9 } },
    { slider: 'smoothness', at: 100, gives: { smoothingAlpha: 0.1, medianWindow: 11 } },
    { slider: 'greenZone', at: 25, gives: { greenZoneCents: 25 } },
    { slider: 'rmsGate', at: 8, gives: { rmsGateHigh: 0.00516, rmsGateLow: 0.00172 } },
    { slider: 'rmsGate', at: 100, gives: { rmsGateHigh: 0.03, rmsGateLow: 0.01 } },
    { slider: 'spectral', at: 50, gives: { spectralThreshold: 0.25 } },
    { slider: 'spectral', at: 100, gives: { spectralThreshold: 0.1 } },
  ])('$slider at $at', ({ slider, at, gives }) => {
    const config = { ...TUNER_CONFIG_DEFAULTS };
    TUNER_SLIDER_MAPPINGS[slider](config, at);
    for (const [key, value] of Object.entries(gives)) expect(config[key as keyof TunerConfig]).toBeCloseTo(value as number, 10);
  });

  it('runs the scaled mappings at the slider defaults for the parameters used when nothing is stored', () => {
    const working = workingConfigDefaults();
    const expected = { clarityThreshold: 0.825, smoothingAlpha: 0.19, medianWindow: 9, rmsGateHigh: 0.00516, rmsGateLow: 0.00172, spectralThreshold: 0.25, greenZoneCents: 13 };
    for (const [key, value] of Object.entries(expected)) expect(working[key as keyof TunerConfig]).toBeCloseTo(value, 10);
    expect(working.bufferSize).toBe(4096);
  });
});

describe('developer field values', () => {
  const field = (key: string) => TUNER_DEV_FIELDS.find((f) => f.key === key)!;
  it.each([
    { key: 'bufferSize', text: '6144', previous: 4096, value: 8192 },
    { key: 'bufferSize', text: '5000', previous: 4096, value: 4096 },
    { key: 'bufferSize', text: '100', previous: 4096, value: 2048 },
    { key: 'bufferSize', text: '65536', previous: 4096, value: 8192 },
    { key: 'clarityThreshold', text: '2', previous: 0.9, value: 0.99 },
    { key: 'clarityThreshold', text: '0.87', previous: 0.9, value: 0.87 },
    { key: 'lowpassFreq', text: '-5', previous: 350, value: 0 },
    { key: 'lowpassFreq', text: '', previous: 350, value: 350 },
    { key: 'medianWindow', text: '  ', previous: 9, value: 9 },
    { key: 'attackBlankMs', text: 'abc', previous: 120, value: 120 },
    { key: 'rmsGateRelease', text: '1e9', previous: 0.9985, value: 1 },
  ])('$key from "$text" (was $previous) is $value', ({ key, text, previous, value }) => {
    const result = devFieldValue(field(key), text, previous);
    expect(Number.isFinite(result)).toBe(true);
    expect(result).toBe(value);
  });
});
