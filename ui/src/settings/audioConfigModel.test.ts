import { afterEach, describe, expect, it } from 'vitest';
import { normalizeAudioDevice, readStoredAudioConfig, serializeAudioConfig, type AudioDeviceConfig } from './audioConfigModel';

const good: AudioDeviceConfig = {
  driverName: 'Sim', inputIndex: 2, inputCount: 2, outputIndex: 4, outputCount: 2, sampleRate: 44100, bufferSize: 128,
};

describe('a stored device', () => {
  it.each<[string, Record<string, unknown>, Partial<AudioDeviceConfig>]>([
    ['kept as stored', {}, {}],
    ['name trimmed', { driverName: '  Sim  ' }, { driverName: 'Sim' }],
    ['input index below 0', { inputIndex: -3 }, { inputIndex: 0 }],
    ['input index rounded down', { inputIndex: 3.7 }, { inputIndex: 3 }],
    ['input index as text', { inputIndex: '3' }, { inputIndex: 0 }],
    ['input index missing', { inputIndex: undefined }, { inputIndex: 0 }],
    ['six inputs become a pair', { inputCount: 6 }, { inputCount: 2 }],
    ['mono input', { inputCount: 1.5 }, { inputCount: 1 }],
    ['no inputs counts as mono', { inputCount: 0 }, { inputCount: 1 }],
    ['input count as text', { inputCount: '2' }, { inputCount: 1 }],
    ['output index below 0', { outputIndex: -1 }, { outputIndex: 0 }],
    ['output index rounded down', { outputIndex: 5.9 }, { outputIndex: 5 }],
    ['output index missing', { outputIndex: null }, { outputIndex: 0 }],
    ['a mono output stays mono at its own channel', { outputIndex: 3, outputCount: 1 }, { outputIndex: 3, outputCount: 1 }],
    ['a pair from an odd channel stays there', { outputIndex: 5, outputCount: 2 }, { outputIndex: 5, outputCount: 2 }],
    ['eight outputs become a pair', { outputCount: 8 }, { outputCount: 2 }],
    ['output count missing means a pair', { outputCount: undefined }, { outputCount: 2 }],
    ['output count zero means a pair', { outputCount: 0 }, { outputCount: 2 }],
    ['output count as text means a pair', { outputCount: '1' }, { outputCount: 2 }],
    ['rate rounded down', { sampleRate: 96000.5 }, { sampleRate: 96000 }],
    ['rate zero', { sampleRate: 0 }, { sampleRate: 48000 }],
    ['rate missing', { sampleRate: undefined }, { sampleRate: 48000 }],
    ['rate as text', { sampleRate: '44100' }, { sampleRate: 48000 }],
    ['buffer negative', { bufferSize: -64 }, { bufferSize: 256 }],
    ['buffer missing', { bufferSize: undefined }, { bufferSize: 256 }],
    ['buffer of a fraction of a frame', { bufferSize: 0.5 }, { bufferSize: 256 }],
    ['devices named', { outputDevice: 'USB Audio', inputDevice: 'Mic' }, { outputDevice: 'USB Audio', inputDevice: 'Mic' }],
    ['a device name kept exactly as listed', { outputDevice: ' pulse ' }, { outputDevice: ' pulse ' }],
    ['an empty device name is the default device', { outputDevice: '', inputDevice: '' }, { outputDevice: undefined, inputDevice: undefined }],
    ['a device name that is not text is the default device', { outputDevice: 3, inputDevice: null }, { outputDevice: undefined, inputDevice: undefined }],
  ])('%s', (_label, change, expected) => {
    expect(normalizeAudioDevice({ ...good, ...change })).toEqual({ ...good, ...expected });
  });

  it('reads a padded name, wild channels and no rate or size', () => {
    const stored = { driverName: '  Sim  ', inputIndex: -3, inputCount: 6, outputIndex: 4, outputCount: 8 };
    expect(normalizeAudioDevice(stored)).toEqual({
      driverName: 'Sim', inputIndex: 0, inputCount: 2, outputIndex: 4, outputCount: 2, sampleRate: 48000, bufferSize: 256,
    });
  });

  it.each<[string, unknown]>([
    ['empty name', { ...good, driverName: '' }],
    ['blank name', { ...good, driverName: '   ' }],
    ['name not text', { ...good, driverName: 7 }],
    ['no name', { inputIndex: 1 }],
    ['not an object', 'Sim'],
    ['a list', [good]],
    ['null', null],
  ])('without a usable driver is none: %s', (_label, stored) => {
    expect(normalizeAudioDevice(stored)).toBeNull();
  });
});

const plugin = (p: Record<string, unknown>) => ({ format: 'VST3', identifier: 'id', path: '/p/a.vst3', name: 'A', ...p });

describe('stored scanned plug-ins', () => {
  afterEach(() => {
    delete (navigator as unknown as Record<string, unknown>).userAgent;
  });

  it.each<[string, unknown, unknown[]]>([
    ['kept', [plugin({})], [plugin({})]],
    ['texts trimmed, identifier as stored', [plugin({ format: ' VST3 ', identifier: ' id ', path: ' /p/a.vst3 ', name: ' A ' })],
      [plugin({ identifier: ' id ' })]],
    ['backslashes become slashes here', [plugin({ path: 'C:\\p\\a.vst3' })], [plugin({ path: 'C:/p/a.vst3' })]],
    ['fields that are not text become empty', [plugin({ format: 3, identifier: 4 })], [plugin({ format: '', identifier: '' })]],
    ['not a list', { 0: plugin({}) }, []],
    ['non-objects skipped', [null, 'x', [plugin({})], plugin({})], [plugin({})]],
    ['no name', [plugin({ name: ' ' }), plugin({ name: 5 })], []],
    ['no path and a blank identifier', [plugin({ path: '', identifier: '  ' })], []],
    ['no path but an identifier', [plugin({ path: '' })], [plugin({ path: '' })]],
    ['same identity with the path in another case keeps the first',
      [plugin({ name: 'First' }), plugin({ name: 'Second', path: '/P/A.VST3' })], [plugin({ name: 'First' })]],
    ['another format is another plug-in', [plugin({}), plugin({ format: 'CLAP' })], [plugin({}), plugin({ format: 'CLAP' })]],
    ['a bare path covered by an identified one goes, also when it comes first',
      [plugin({ identifier: '', path: '/P/A.vst3', name: 'Bare' }), plugin({})], [plugin({})]],
    ['bare paths once', [plugin({ identifier: '', name: 'B1' }), plugin({ identifier: '', name: 'B2', path: '/P/a.vst3' })],
      [plugin({ identifier: '', name: 'B1' })]],
  ])('%s', (_label, stored, expected) => {
    expect(readStoredAudioConfig({ v: 1, device: null, scannedPlugins: stored }).scannedPlugins).toEqual(expected);
  });

  it('use backslashes on Windows', () => {
    Object.defineProperty(navigator, 'userAgent', { value: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', configurable: true });
    const stored = { v: 1, scannedPlugins: [plugin({ path: ' C:/p/a.vst3 ' })] };
    expect(readStoredAudioConfig(stored).scannedPlugins).toEqual([plugin({ path: 'C:\\p\\a.vst3' })]);
  });
});

describe('the stored value', () => {
  const defaults = { device: null, scannedPlugins: [] };
  it.each<[string, unknown, unknown]>([
    ['version 1', { v: 1, device: good, scannedPlugins: [plugin({})] }, { device: good, scannedPlugins: [plugin({})] }],
    ['version 1 without its fields', { v: 1 }, defaults],
    ['version 2', { v: 2, device: good, scannedPlugins: [plugin({})] }, defaults],
    ['no version', { device: good }, defaults],
    ['version as text', { v: '1', device: good }, defaults],
    ['nothing', undefined, defaults],
    ['a list', [{ v: 1 }], defaults],
  ])('%s', (_label, stored, expected) => {
    expect(readStoredAudioConfig(stored)).toEqual(expected);
  });

  it('is written as version 1 with every device field', () => {
    const written = serializeAudioConfig({ device: { ...good, outputCount: 1 }, scannedPlugins: [plugin({})] });
    expect(written).toEqual({ v: 1, device: { ...good, outputCount: 1 }, scannedPlugins: [plugin({})] });
    expect(Object.keys(written.device as object)).toEqual(Object.keys(good));
    expect(serializeAudioConfig({ device: null, scannedPlugins: [] })).toEqual({ v: 1, device: null, scannedPlugins: [] });
  });

  it('keeps named devices and reads them back; a default device is not written', () => {
    const named = { ...good, outputDevice: 'USB Audio', inputDevice: 'Mic' };
    const written = serializeAudioConfig({ device: named, scannedPlugins: [] });
    expect(written.device).toEqual(named);
    expect(readStoredAudioConfig(JSON.parse(JSON.stringify(written))).device).toEqual(named);
    const defaults = serializeAudioConfig({ device: { ...good, outputDevice: '' }, scannedPlugins: [] });
    expect(Object.keys(defaults.device as object)).toEqual(Object.keys(good));
  });
});
