// The tuner's settings and language in the page's localStorage.
import {
  TUNER_CONFIG_DEFAULTS,
  TUNER_CONFIG_KEYS,
  TUNER_DEV_FIELDS,
  TUNER_SLIDER_DEFAULTS,
  TUNER_SLIDER_RANGES,
  TUNER_SWITCH_DEFAULTS,
  TUNER_SWITCH_KEYS,
  nearestBufferSize,
  workingConfigDefaults,
  type TunerConfig,
  type TunerSliderKey,
  type TunerSliderValues,
  type TunerSwitchValues,
} from './tunerConfig';

export const TUNER_SETTINGS_KEY = 'tuner-settings';
export const TUNER_LANGUAGE_KEY = 'tuner-lang';
export type TunerLanguage = 'ru' | 'en';

export interface TunerSettings {
  sliders: TunerSliderValues;
  switches: TunerSwitchValues;
  config: TunerConfig;
}

function storage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export function readTunerLanguage(): TunerLanguage {
  try {
    const stored = storage()?.getItem(TUNER_LANGUAGE_KEY);
    if (stored === 'ru' || stored === 'en') return stored;
  } catch {
    /* storage refused: the browser language decides */
  }
  const browser = typeof navigator === 'undefined' ? '' : navigator.language ?? '';
  return browser.toLowerCase().startsWith('ru') ? 'ru' : 'en';
}

export function writeTunerLanguage(language: TunerLanguage): void {
  try {
    storage()?.setItem(TUNER_LANGUAGE_KEY, language);
  } catch {
    /* the choice lasts for this window only */
  }
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// A stored number outside its field's bounds is brought back in, the way a typed one is, so a
// hand-edited or older record cannot put the detector outside what its fields offer.
const boundsByKey = new Map(TUNER_DEV_FIELDS.map((field) => [field.key as string, field]));

function storedConfigValue(key: keyof TunerConfig, value: unknown): number | boolean | undefined {
  const fallback = TUNER_CONFIG_DEFAULTS[key];
  if (typeof fallback === 'boolean') return typeof value === 'boolean' ? value : undefined;
  if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
  if (key === 'bufferSize') return nearestBufferSize(value);
  const bounds = boundsByKey.get(key);
  return bounds ? Math.min(bounds.max, Math.max(bounds.min, value)) : value;
}

function storedSliders(value: unknown): TunerSliderValues {
  const sliders = { ...TUNER_SLIDER_DEFAULTS };
  if (!isObject(value)) return sliders;
  for (const key of Object.keys(sliders) as TunerSliderKey[]) {
    const given = value[key];
    const [min, max] = TUNER_SLIDER_RANGES[key];
    if (typeof given === 'number' && Number.isFinite(given)) sliders[key] = Math.min(max, Math.max(min, given));
  }
  return sliders;
}

function storedSwitches(value: unknown): TunerSwitchValues {
  const switches = { ...TUNER_SWITCH_DEFAULTS };
  if (!isObject(value)) return switches;
  for (const key of TUNER_SWITCH_KEYS) if (typeof value[key] === 'boolean') switches[key] = value[key] as boolean;
  return switches;
}

function readRecord(): Record<string, unknown> | undefined {
  try {
    const text = storage()?.getItem(TUNER_SETTINGS_KEY);
    if (text == null) return undefined;
    const parsed: unknown = JSON.parse(text);
    return isObject(parsed) ? parsed : undefined;
  } catch {
    return undefined;
  }
}

export function loadTunerSettings(): TunerSettings {
  const record = readRecord();
  if (!record) {
    return { sliders: { ...TUNER_SLIDER_DEFAULTS }, switches: { ...TUNER_SWITCH_DEFAULTS }, config: workingConfigDefaults() };
  }
  const config: TunerConfig = { ...TUNER_CONFIG_DEFAULTS };
  const dev = isObject(record.dev) ? record.dev : {};
  const writable = config as unknown as Record<string, number | boolean>;
  for (const key of TUNER_CONFIG_KEYS) {
    const value = storedConfigValue(key, dev[key]);
    if (value !== undefined) writable[key] = value;
  }
  const switches = storedSwitches(record.checkboxes);
  for (const key of TUNER_SWITCH_KEYS) config[key] = switches[key];
  return { sliders: storedSliders(record.sliders), switches, config };
}

export function saveTunerSettings(sliders: TunerSliderValues, switches: TunerSwitchValues, config: TunerConfig): void {
  try {
    storage()?.setItem(TUNER_SETTINGS_KEY, JSON.stringify({ sliders, checkboxes: switches, dev: { ...config } }));
  } catch {
    /* a full or refused storage keeps the settings for this window only */
  }
}

export function clearTunerSettings(): void {
  try {
    storage()?.removeItem(TUNER_SETTINGS_KEY);
  } catch {
    /* nothing stored to clear */
  }
}
