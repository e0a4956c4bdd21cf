// The last audio device set-up that worked and the plug-ins of the last scan, as held in memory
// and as written.
import { normalizePathSeparators } from '../score/paths';
import { dedupePlugins } from './pluginIdentity';
import { AUDIO_CONFIG_VERSION, DEFAULT_BUFFER_SIZE, DEFAULT_OUTPUT_COUNT, DEFAULT_SAMPLE_RATE } from './settingsLimits';
import { finiteFloor, isPlainObject, listOrEmpty, trimmedText, type PlainObject } from './valueRules';

export type ChannelCount = 1 | 2;

export interface AudioDeviceConfig {
  driverName: string;
  inputIndex: number;
  inputCount: ChannelCount;
  outputIndex: number;
  outputCount: ChannelCount;
  sampleRate: number;
  bufferSize: number;
  /** The output and input devices by name, for a driver that offers a choice of them; absent: the default device. */
  outputDevice?: string;
  inputDevice?: string;
}

export interface StoredScannedPlugin {
  format: string;
  identifier: string;
  path: string;
  name: string;
  /** The class's vendor and subcategory text ("Fx|Delay"), kept when the scan gave them. */
  vendor?: string;
  subCategories?: string;
}

/** The optional texts of a scanned plug-in, present only when they are strings. */
export function scannedExtras(entry: { vendor?: unknown; subCategories?: unknown }): Pick<StoredScannedPlugin, 'vendor' | 'subCategories'> {
  const extras: Pick<StoredScannedPlugin, 'vendor' | 'subCategories'> = {};
  if (typeof entry.vendor === 'string' && entry.vendor.trim() !== '') extras.vendor = entry.vendor.trim();
  if (typeof entry.subCategories === 'string' && entry.subCategories.trim() !== '') extras.subCategories = entry.subCategories.trim();
  return extras;
}

export interface AudioConfig {
  device: AudioDeviceConfig | null;
  scannedPlugins: StoredScannedPlugin[];
}

const channelIndex = (value: unknown): number => Math.max(0, finiteFloor(value) ?? 0);
const positiveOr = (value: unknown, fallback: number): number => {
  const n = finiteFloor(value);
  return n !== null && n > 0 ? n : fallback;
};
/** 1 (mono) or 2 (a pair); an unusable value gives the fallback. */
const channelCount = (value: unknown, fallback: ChannelCount): ChannelCount => {
  const n = finiteFloor(value);
  if (n === null || n <= 0) return fallback;
  return n >= 2 ? 2 : 1;
};

/** The devices named, exactly as the engine lists them; an empty name or anything but a text is the default device. */
export function namedDevices(value: { outputDevice?: unknown; inputDevice?: unknown }): Pick<AudioDeviceConfig, 'outputDevice' | 'inputDevice'> {
  const named: Pick<AudioDeviceConfig, 'outputDevice' | 'inputDevice'> = {};
  if (typeof value.outputDevice === 'string' && value.outputDevice !== '') named.outputDevice = value.outputDevice;
  if (typeof value.inputDevice === 'string' && value.inputDevice !== '') named.inputDevice = value.inputDevice;
  return named;
}

/**
 * A usable device set-up, or null when it names no driver. Outputs are kept as chosen, a single
 * channel as well as a pair, so a mono output reopens as mono.
 */
export function normalizeAudioDevice(value: unknown): AudioDeviceConfig | null {
  if (!isPlainObject(value)) return null;
  const driverName = trimmedText(value.driverName);
  if (driverName === '') return null;
  return {
    driverName,
    inputIndex: channelIndex(value.inputIndex),
    inputCount: channelCount(value.inputCount, 1),
    outputIndex: channelIndex(value.outputIndex),
    outputCount: channelCount(value.outputCount, DEFAULT_OUTPUT_COUNT),
    sampleRate: positiveOr(value.sampleRate, DEFAULT_SAMPLE_RATE),
    bufferSize: positiveOr(value.bufferSize, DEFAULT_BUFFER_SIZE),
    ...namedDevices(value),
  };
}

export function normalizeScannedPlugins(value: unknown): StoredScannedPlugin[] {
  const records: StoredScannedPlugin[] = [];
  for (const entry of listOrEmpty(value)) {
    if (!isPlainObject(entry)) continue;
    const record: StoredScannedPlugin = {
      format: trimmedText(entry.format),
      identifier: typeof entry.identifier === 'string' ? entry.identifier : '',
      path: typeof entry.path === 'string' ? normalizePathSeparators(entry.path) : '',
      name: trimmedText(entry.name),
      ...scannedExtras(entry),
    };
    if (record.name === '' || (record.path === '' && record.identifier.trim() === '')) continue;
    records.push(record);
  }
  return dedupePlugins(records);
}

export function defaultAudioConfig(): AudioConfig {
  return { device: null, scannedPlugins: [] };
}

/** Only a value of the current version counts; there is no older layout to convert. */
export function readStoredAudioConfig(stored: unknown): AudioConfig {
  if (!isPlainObject(stored) || stored.v !== AUDIO_CONFIG_VERSION) return defaultAudioConfig();
  return { device: normalizeAudioDevice(stored.device), scannedPlugins: normalizeScannedPlugins(stored.scannedPlugins) };
}

export function serializeAudioConfig(config: AudioConfig): PlainObject {
  const d = config.device;
  return {
    v: AUDIO_CONFIG_VERSION,
    device: d && {
      driverName: d.driverName,
      inputIndex: d.inputIndex,
      inputCount: d.inputCount,
      outputIndex: d.outputIndex,
      outputCount: d.outputCount,
      sampleRate: d.sampleRate,
      bufferSize: d.bufferSize,
      ...namedDevices(d),
    },
    scannedPlugins: config.scannedPlugins.map(({ format, identifier, path, name, ...rest }) => ({
      format,
      identifier,
      path,
      name,
      ...scannedExtras(rest),
    })),
  };
}
