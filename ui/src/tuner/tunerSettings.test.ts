import { afterEach, describe, expect, it, vi } from 'vitest';
import { TUNER_CONFIG_DEFAULTS, TUNER_SLIDER_DEFAULTS, TUNER_SLIDER_MAPPINGS, TUNER_SWITCH_DEFAULTS, workingConfigDefaults } from './tunerConfig';
import { clearTunerSettings, loadTunerSettings, readTunerLanguage, saveTunerSettings, TUNER_LANGUAGE_KEY, TUNER_SETTINGS_KEY } from './tunerSettings';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const store = (record: unknown) => localStorage.setItem(TUNER_SETTINGS_KEY, typeof record === 'string' ? record : JSON.stringify(record));

describe('loadTunerSettings', () => {
  it.each([
    { what: 'nothing stored', stored: undefined },
    { what: 'unparsable text', stored: '{not json' },
    { what: 'a JSON list', stored: '[1,2]' },
  ])('with $what gives the defaults with the scaled slider mappings applied', ({ stored }) => {
    if (stored !== undefined) store(stored);
    const settings = loadTunerSettings();
    expect(settings.config).toEqual(workingConfigDefaults());
    expect(settings.config.clarityThreshold).toBeCloseTo(0.825, 10);
    expect(settings.sliders).toEqual(TUNER_SLIDER_DEFAULTS);
    expect(settings.switches).toEqual(TUNER_SWITCH_DEFAULTS);
  });

  it('takes a key missing from dev from the record defaults, without applying slider mappings', () => {
    const dev: Record<string, unknown> = { ...workingConfigDefaults(), clarityThreshold: 0.9 };
    delete dev.medianWindow;
    store({ sliders: { ...TUNER_SLIDER_DEFAULTS, sensitivity: 20 }, checkboxes: TUNER_SWITCH_DEFAULTS, dev });
    const { config, sliders } = loadTunerSettings();
    expect(config.medianWindow).toBe(TUNER_CONFIG_DEFAULTS.medianWindow);
    expect(config.clarityThreshold).toBe(0.9);
    expect(sliders.sensitivity).toBe(20);
  });

  it('turns every switch on when the record has no switches, overriding dev', () => {
    store({ sliders: TUNER_SLIDER_DEFAULTS, dev: { ...TUNER_CONFIG_DEFAULTS, rmsGateEnabled: false, spectralEnabled: false, octaveLockEnabled: false } });
    const { config, switches } = loadTunerSettings();
    expect(switches).toEqual(TUNER_SWITCH_DEFAULTS);
    expect(config).toMatchObject({ rmsGateEnabled: true, spectralEnabled: true, octaveLockEnabled: true });
  });

  it('never takes a stored value that would break the detector: wrong types are dropped, numbers brought into bounds', () => {
    store({ checkboxes: TUNER_SWITCH_DEFAULTS, dev: { bufferSize: 5000, clarityThreshold: 'high', medianWindow: null, lowpassFreq: -1, smoothingAlpha: 40 } });
    const { config } = loadTunerSettings();
    expect(config).toMatchObject({ bufferSize: 4096, clarityThreshold: 0.92, medianWindow: 7, lowpassFreq: 0, smoothingAlpha: 0.8 });
    expect(Object.values(config).every((v) => typeof v === 'boolean' || Number.isFinite(v))).toBe(true);
  });
});

describe('saving', () => {
  it('stores the slider move as the view makes it, and reads it back', () => {
    const { sliders, switches, config } = loadTunerSettings();
    const moved = { ...sliders, smoothness: 0 };
    TUNER_SLIDER_MAPPINGS.smoothness(config, 0);
    saveTunerSettings(moved, { ...switches, octaveLockEnabled: false }, { ...config, octaveLockEnabled: false });
    const record = JSON.parse(localStorage.getItem(TUNER_SETTINGS_KEY)!);
    expect(record.sliders.smoothness).toBe(0);
    expect(record.dev).toMatchObject({ smoothingAlpha: 0.4, medianWindow: 3 });
    const again = loadTunerSettings();
    expect(again.sliders.smoothness).toBe(0);
    expect(again.switches.octaveLockEnabled).toBe(false);
    expect(again.config.octaveLockEnabled).toBe(false);
  });

  it('after a reset, stores exactly the defaults', () => {
    store({ sliders: { ...TUNER_SLIDER_DEFAULTS, greenZone: 3 } });
    clearTunerSettings();
    const defaults = loadTunerSettings();
    saveTunerSettings(defaults.sliders, defaults.switches, defaults.config);
    expect(JSON.parse(localStorage.getItem(TUNER_SETTINGS_KEY)!)).toEqual({
      sliders: { sensitivity: 50, smoothness: 70, greenZone: 13, rmsGate: 8, spectral: 50 },
      checkboxes: TUNER_SWITCH_DEFAULTS,
      dev: workingConfigDefaults(),
    });
  });
});

describe('readTunerLanguage', () => {
  it.each([
    { stored: 'ru', browser: 'en-US', language: 'ru' },
    { stored: 'de', browser: 'ru-RU', language: 'ru' },
    { stored: null, browser: 'ru-RU', language: 'ru' },
    { stored: null, browser: 'de-DE', language: 'en' },
  ])('stored $stored, browser $browser: $language', ({ stored, browser, language }) => {
    if (stored) localStorage.setItem(TUNER_LANGUAGE_KEY, stored);
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(browser);
    expect(readTunerLanguage()).toBe(language);
  });
});
