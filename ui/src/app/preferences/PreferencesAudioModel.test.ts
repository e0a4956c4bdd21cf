import { afterEach, describe, expect, it } from 'vitest';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { InstrumentInputStore } from '../../mixer/InstrumentInputStore';
import { PreferencesAudioModel, resetPreferencesAudioCache } from './PreferencesAudioModel';

const bridge = new RecordedBridge().install();

const channels = (...values: number[]) => values.map((v) => ({ value: String(v), label: '' }));

function details(driverIndex: string, outputs = channels(0, 1), extra: Record<string, unknown> = {}) {
  return {
    driver_index: driverIndex,
    inputs: channels(0, 1),
    outputs,
    sample_rates: ['44100', '48000'],
    buffer_sizes: ['128', '256', '512'],
    default_sample_rate: '48000',
    default_buffer_size: '256',
    current_input_index: '0',
    current_input_count: '1',
    current_output_index: '0',
    current_output_count: '2',
    ...extra,
  };
}

function model(playing = false) {
  const stored: unknown[] = [];
  const toasts: string[] = [];
  const instrumentInput = new InstrumentInputStore();
  const m = new PreferencesAudioModel({
    instrumentInput,
    playerBar: { isPlaying: playing },
    audioConfig: { setLastAudioDeviceConfig: async (d) => void stored.push(d), getLastAudioDeviceConfig: () => null },
    toast: { success: (s) => toasts.push(`ok:${s}`), error: (s) => toasts.push(`error:${s}`) },
    t: (k) => k,
  });
  return { m, stored, toasts, instrumentInput };
}

const twoDrivers = { drivers: [{ value: '0', label: 'JACK' }, { value: '1', label: 'Sim B' }] };

function answerDrivers() {
  bridge.ok('refresh_audio_config', {}).ok('get_audio_drivers_info', twoDrivers).ok('apply_audio_driver_config', {});
  bridge.on('get_audio_driver_details', (args) => ({ status: 'ok', data: details(String(args.driverIndex)) }));
}

afterEach(() => {
  bridge.reset();
  resetPreferencesAudioCache();
});

describe('audio page state', () => {
  it.each([
    { outputs: [0, 1, 2, 4], choices: ['s:0', 'm:2', 'm:4'] },
    { outputs: [0, 1], choices: ['s:0'] },
    { outputs: [3], choices: ['m:3'] },
  ])('outputs $outputs give the choices $choices', async ({ outputs, choices }) => {
    bridge.ok('get_audio_driver_details', details('0', channels(...outputs)));
    const { m } = model();
    await m.loadDetails('0', true);
    expect(m.outputOptions.map((o) => o.value)).toEqual(choices);
    expect(m.inputOptions.map((o) => o.value)).toEqual(['m:0', 's:0', 'm:1']);
  });

  it('opening on the live input\'s driver adopts its channels and default format and applies nothing', async () => {
    answerDrivers();
    const { m, instrumentInput } = model();
    instrumentInput.setSelectedDriverIndex('1');
    await m.refreshDrivers();
    expect([m.selectedDriver, m.selectedInput, m.selectedOutput, m.selectedSampleRate, m.selectedBufferSize]).toEqual(['1', 'm:0', 's:0', '48000', '256']);
    expect(bridge.callsOf('apply_audio_driver_config')).toEqual([]);
  });

  it('a driver change sends the driver alone, then adopts and stores the new driver\'s set-up', async () => {
    answerDrivers();
    const { m, stored, toasts } = model();
    await m.refreshDrivers();
    await m.setSelectedBufferSize('512');
    bridge.calls.length = 0;
    await m.setSelectedDriver('1');
    expect(bridge.callsOf('apply_audio_driver_config')).toEqual([{ driverIndex: '1' }]);
    expect(stored.at(-1)).toEqual({ driverName: 'Sim B', inputIndex: 0, inputCount: 1, outputIndex: 0, outputCount: 2, sampleRate: 48000, bufferSize: 256 });
    expect(toasts.at(-1)).toBe('ok:toast.success.audioSettingsApplied');
  });

  it('a new buffer size keeps input, output and rate, and is stored under the driver\'s label', async () => {
    answerDrivers();
    const { m, stored } = model();
    await m.refreshDrivers();
    await m.setSelectedSampleRate('44100');
    await m.setSelectedBufferSize('128');
    expect(bridge.callsOf('apply_audio_driver_config').at(-1)).toEqual({
      driverIndex: '0', inputIndex: '0', inputCount: '1', outputIndex: '0', outputCount: '2', sampleRate: '44100', bufferSize: '128',
    });
    expect(stored.at(-1)).toMatchObject({ driverName: 'JACK', sampleRate: 44100, bufferSize: 128 });
    expect([m.selectedSampleRate, m.selectedBufferSize]).toEqual(['44100', '128']);
  });

  it('a refused set-up shows the error and stores nothing', async () => {
    answerDrivers();
    const { m, stored, toasts } = model();
    await m.refreshDrivers();
    bridge.fail('apply_audio_driver_config', 'device open failed');
    await m.setSelectedDriver('1');
    expect([stored, toasts.at(-1), m.outputOptions]).toEqual([[], 'error:toast.error.audioDeviceUnavailable', []]);
  });

  it('only the answer to the latest details request is used', async () => {
    const answers: Array<() => void> = [];
    bridge.on('get_audio_driver_details', (args) => new Promise((resolve) => {
      answers.push(() => resolve({ status: 'ok', data: details(String(args.driverIndex), channels(args.driverIndex === '0' ? 0 : 7)) }));
    }));
    const { m } = model();
    const stale = m.loadDetails('0', true);
    const latest = m.loadDetails('1', true);
    while (answers.length < 2) await Promise.resolve();
    answers[1]();
    await latest;
    answers[0]();
    expect(await stale).toBeNull();
    expect(m.outputOptions.map((o) => o.value)).toEqual(['m:7']);
  });

  it('a driver without a choice of devices has no device fields and sends no device', async () => {
    answerDrivers();
    const { m } = model();
    await m.refreshDrivers();
    await m.setSelectedBufferSize('512');
    expect([m.outputDeviceOptions, m.inputDeviceOptions, m.deviceNotes]).toEqual([[], [], []]);
    expect(Object.keys(bridge.callsOf('apply_audio_driver_config').at(-1) as object)).not.toContain('outputDevice');
  });
});

describe('audio devices of a driver that offers them', () => {
  const systemAudio = { drivers: [{ value: '0', label: 'System audio' }] };
  const devices = (output: string, input: string, extra: Record<string, unknown> = {}) =>
    details('0', channels(0, 1), {
      output_devices: [{ value: 'default', label: 'default' }, { value: 'USB Audio', label: 'USB Audio' }],
      input_devices: [{ value: 'default', label: 'default' }, { value: 'Mic', label: 'Mic' }],
      current_output_device: output,
      current_input_device: input,
      ...extra,
    });
  // The engine's details follow what was last applied.
  function answerSystemAudio(first = devices('', '')) {
    let current = first;
    bridge.ok('refresh_audio_config', {}).ok('get_audio_drivers_info', systemAudio);
    bridge.on('apply_audio_driver_config', (args) => {
      current = devices(String(args.outputDevice ?? ''), String(args.inputDevice ?? ''));
      return { status: 'ok', data: {} };
    });
    bridge.on('get_audio_driver_details', () => ({ status: 'ok', data: current }));
  }

  it('lists the system default first, then every device by name, and selects the configured ones', async () => {
    answerSystemAudio(devices('', 'Mic'));
    const { m } = model();
    await m.refreshDrivers();
    expect(m.outputDeviceOptions).toEqual([
      { value: 'default', label: 'preferences.audioMidi.defaultDevice' },
      { value: 'name:default', label: 'default' },
      { value: 'name:USB Audio', label: 'USB Audio' },
    ]);
    expect([m.selectedOutputDevice, m.selectedInputDevice]).toEqual(['default', 'name:Mic']);
  });

  it('a configured device that is missing stays selected as not found, with the engine\'s note', async () => {
    const note = 'no output device is named "Gone": the default output device "default" plays instead';
    answerSystemAudio(devices('Gone', '', { notes: [note] }));
    const { m } = model();
    await m.refreshDrivers();
    expect(m.outputDeviceOptions.at(-1)).toEqual({ value: 'name:Gone', label: 'preferences.audioMidi.missingDevice' });
    expect([m.selectedOutputDevice, m.deviceNotes]).toEqual(['name:Gone', [note]]);
  });

  it('another output device is applied by name with the input as it was, and stored with the devices', async () => {
    answerSystemAudio(devices('', 'Mic'));
    const { m, stored } = model();
    await m.refreshDrivers();
    await m.setSelectedInput('m:1');
    await m.setSelectedOutputDevice('name:USB Audio');
    // The output's channels are left to the engine, which starts the new device from its first ones.
    expect(bridge.callsOf('apply_audio_driver_config').at(-1)).toEqual({
      driverIndex: '0', sampleRate: '48000', bufferSize: '256', outputDevice: 'USB Audio', inputDevice: 'Mic', inputIndex: '1', inputCount: '1',
    });
    expect(m.selectedOutputDevice).toBe('name:USB Audio');
    expect(stored.at(-1)).toEqual({
      driverName: 'System audio', inputIndex: 0, inputCount: 1, outputIndex: 0, outputCount: 2, sampleRate: 48000, bufferSize: 256,
      outputDevice: 'USB Audio', inputDevice: 'Mic',
    });
  });

  it('back to the default device sends an empty name; choosing the device already chosen applies nothing', async () => {
    answerSystemAudio(devices('USB Audio', ''));
    const { m, stored } = model();
    await m.refreshDrivers();
    await m.setSelectedOutputDevice('name:USB Audio');
    expect(bridge.callsOf('apply_audio_driver_config')).toEqual([]);
    await m.setSelectedOutputDevice('default');
    expect(bridge.callsOf('apply_audio_driver_config').at(-1)).toMatchObject({ outputDevice: '', inputDevice: '' });
    expect(stored.at(-1)).not.toHaveProperty('outputDevice');
  });

  it('a channel change keeps the devices', async () => {
    answerSystemAudio(devices('USB Audio', 'Mic'));
    const { m } = model();
    await m.refreshDrivers();
    await m.setSelectedSampleRate('44100');
    expect(bridge.callsOf('apply_audio_driver_config').at(-1)).toEqual({
      driverIndex: '0', inputIndex: '0', inputCount: '1', outputIndex: '0', outputCount: '2', sampleRate: '44100', bufferSize: '256',
      outputDevice: 'USB Audio', inputDevice: 'Mic',
    });
  });
});

describe('audio page during playback', () => {
  afterEach(() => resetPreferencesAudioCache());

  it('during playback nothing is applied', async () => {
    answerDrivers();
    const { m } = model(true);
    await m.setSelectedDriver('1');
    await m.refreshDrivers();
    expect(bridge.commands()).toEqual([]);
  });
});
