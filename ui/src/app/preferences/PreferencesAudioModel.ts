// The audio page's state: the engine's drivers, the chosen driver's channels, rates and buffer
// sizes, and every change applied to the engine at once. The last working set-up is remembered
// in the audio configuration, and the live input's channel choices follow the chosen driver. A
// driver with a choice of devices (System audio) also lists its output and input devices.
import { makeAutoObservable, runInAction } from 'mobx';
import { invokeCommand } from '../../native/commandResult';
import { prodLog } from '../../native/frontendLog';
import { buildInputChannelOptions, buildOutputChannelOptions, parseInputChannelValue, type ChannelEntry, type ChannelOption } from '../../mixer/channelOptions';
import { namedDevices, type AudioDeviceConfig } from '../../settings/audioConfigModel';

export interface DriverDetails {
  driver_index?: string;
  inputs?: ChannelEntry[];
  outputs?: ChannelEntry[];
  sample_rates?: Array<string | number>;
  buffer_sizes?: Array<string | number>;
  default_sample_rate?: string | number;
  default_buffer_size?: string | number;
  current_input_index?: string | number;
  current_input_count?: string | number;
  current_output_index?: string | number;
  current_output_count?: string | number;
  /** Present for a driver with a choice of devices: the devices by name, and the names configured ('' the default). */
  output_devices?: ChannelEntry[];
  input_devices?: ChannelEntry[];
  current_output_device?: string;
  current_input_device?: string;
  /** What the engine made of the device choice, in its words (a named device that is missing). */
  notes?: string[];
}

export interface PreferencesAudioDeps {
  instrumentInput: {
    readonly selectedDriverIndex: string;
    setSelectedDriverIndex(value: string): void;
    setInputChannelOptions(options: Array<{ value: string; label: string; shortLabel: string }>, selected: string): void;
  };
  playerBar: { readonly isPlaying: boolean };
  audioConfig: { setLastAudioDeviceConfig(device: unknown): Promise<void>; getLastAudioDeviceConfig(): AudioDeviceConfig | null };
  toast: { success(text: string): void; error(text: string): void };
  t: (key: string, params?: Record<string, string>) => string;
}

interface Choices {
  input: string;
  output: string;
  sampleRate: string;
  bufferSize: string;
  outputDevice: string;
  inputDevice: string;
}

interface Lists {
  driverOptions: ChannelOption[];
  outputDeviceOptions: ChannelOption[];
  inputDeviceOptions: ChannelOption[];
  selectedOutputDevice: string;
  selectedInputDevice: string;
  deviceNotes: string[];
  inputOptions: ChannelOption[];
  outputOptions: ChannelOption[];
  sampleRateOptions: ChannelOption[];
  bufferSizeOptions: ChannelOption[];
  selectedDriver: string;
  selectedInput: string;
  selectedOutput: string;
  selectedSampleRate: string;
  selectedBufferSize: string;
}

// The last lists of any provider, for the life of the page: reopening the dialog shows them at once.
let sharedCache: Lists | null = null;

export function resetPreferencesAudioCache(): void {
  sharedCache = null;
}

const text = (value: unknown) => (value === undefined || value === null ? '' : String(value));
const channelValue = (index: unknown, count: unknown) => `${text(count) === '2' ? 's:' : 'm:'}${text(index)}`;
const has = (options: ChannelOption[], value: string) => value !== '' && options.some((o) => o.value === value);

// A device choice's value: the default device, or a device by its name (any text, so behind a prefix).
export const DEFAULT_DEVICE = 'default';
export const deviceValue = (name: string) => (name === '' ? DEFAULT_DEVICE : `name:${name}`);
export const deviceNameOf = (value: string) => (value.startsWith('name:') ? value.slice('name:'.length) : '');

export const PLAYBACK_LOCK_WARNING = '[PreferencesAudio] audio device settings cannot change during playback';

export class PreferencesAudioModel {
  loading = false;
  driverOptions: ChannelOption[] = [];
  /** Empty for a driver without a choice of devices; the page then shows no device fields. */
  outputDeviceOptions: ChannelOption[] = [];
  inputDeviceOptions: ChannelOption[] = [];
  selectedOutputDevice = '';
  selectedInputDevice = '';
  deviceNotes: string[] = [];
  inputOptions: ChannelOption[] = [];
  outputOptions: ChannelOption[] = [];
  sampleRateOptions: ChannelOption[] = [];
  bufferSizeOptions: ChannelOption[] = [];
  selectedDriver = '';
  selectedInput = '';
  selectedOutput = '';
  selectedSampleRate = '';
  selectedBufferSize = '';
  private detailsRequest = 0;
  private configRefreshed = false;

  constructor(private readonly deps: PreferencesAudioDeps) {
    if (sharedCache) Object.assign(this, sharedCache);
    makeAutoObservable<PreferencesAudioModel, 'deps' | 'detailsRequest' | 'configRefreshed'>(
      this,
      { deps: false, detailsRequest: false, configRefreshed: false },
      { autoBind: true },
    );
  }

  get lockedDuringPlayback(): boolean {
    return this.deps.playerBar.isPlaying;
  }

  /** The stored set-up as one-entry lists, for a dialog opened during playback before any list is known. */
  get playbackPlaceholder(): Lists | null {
    if (!this.lockedDuringPlayback || this.driverOptions.length > 0) return null;
    const d = this.deps.audioConfig.getLastAudioDeviceConfig();
    if (!d) return null;
    const input =
      d.inputCount === 2
        ? { value: `s:${d.inputIndex}`, label: `Stereo (Input ${d.inputIndex + 1}/${d.inputIndex + 2})` }
        : { value: `m:${d.inputIndex}`, label: `Input ${d.inputIndex + 1}` };
    const output = { value: `s:${d.outputIndex}`, label: `Stereo (Output ${d.outputIndex + 1}/${d.outputIndex + 2})` };
    const driver = { value: this.deps.instrumentInput.selectedDriverIndex, label: d.driverName };
    const device = (name: string | undefined) => (name ? [{ value: deviceValue(name), label: name }] : []);
    return {
      driverOptions: [driver],
      outputDeviceOptions: device(d.outputDevice),
      inputDeviceOptions: device(d.inputDevice),
      selectedOutputDevice: d.outputDevice ? deviceValue(d.outputDevice) : '',
      selectedInputDevice: d.inputDevice ? deviceValue(d.inputDevice) : '',
      deviceNotes: [],
      inputOptions: [input],
      outputOptions: [output],
      sampleRateOptions: [{ value: String(d.sampleRate), label: `${d.sampleRate} Hz` }],
      bufferSizeOptions: [{ value: String(d.bufferSize), label: `${d.bufferSize} samples` }],
      selectedDriver: driver.value,
      selectedInput: input.value,
      selectedOutput: output.value,
      selectedSampleRate: String(d.sampleRate),
      selectedBufferSize: String(d.bufferSize),
    };
  }

  async refreshDrivers(): Promise<void> {
    if (this.lockedDuringPlayback) return;
    this.loading = true;
    try {
      if (!this.configRefreshed) await invokeCommand('refresh_audio_config');
      const info = await invokeCommand<{ drivers?: ChannelEntry[] }>('get_audio_drivers_info');
      const drivers = Array.isArray(info?.drivers) ? info.drivers : [];
      let chosen = '';
      runInAction(() => {
        this.driverOptions = drivers.map((d) => ({ value: text(d.value), label: text(d.label) }));
        const wanted = this.selectedDriver || this.deps.instrumentInput.selectedDriverIndex;
        chosen = has(this.driverOptions, wanted) ? wanted : (this.driverOptions[0]?.value ?? '');
        this.selectedDriver = chosen;
        this.deps.instrumentInput.setSelectedDriverIndex(chosen);
      });
      if (chosen) await this.loadDetails(chosen, true);
      this.configRefreshed = true;
    } catch (e) {
      console.error('preferences audio refresh failed', e);
    } finally {
      runInAction(() => {
        this.loading = false;
        this.saveCache();
      });
    }
  }

  /**
   * Loads a driver's details; adopting takes its current channels and default format. Resolves
   * with the choices, or null when a later request overtook this one or the request failed.
   */
  async loadDetails(driverIndex: string, adopt: boolean): Promise<Choices | null> {
    const request = ++this.detailsRequest;
    let details: DriverDetails;
    try {
      details = await invokeCommand<DriverDetails>('get_audio_driver_details', { driverIndex });
    } catch (e) {
      if (request !== this.detailsRequest) return null;
      console.error('preferences_audio_details_failed', e);
      runInAction(() => this.emptyDeviceLists());
      return null;
    }
    if (request !== this.detailsRequest) return null;
    return runInAction(() => this.takeDetails(details ?? {}, adopt));
  }

  private takeDetails(details: DriverDetails, adopt: boolean): Choices {
    const inputs = buildInputChannelOptions(Array.isArray(details.inputs) ? details.inputs : []);
    const outputs = buildOutputChannelOptions(Array.isArray(details.outputs) ? details.outputs : []);
    const rates = (details.sample_rates ?? []).map(text);
    const sizes = (details.buffer_sizes ?? []).map(text);
    this.inputOptions = inputs;
    this.outputOptions = outputs;
    this.sampleRateOptions = rates.map((r) => ({ value: r, label: `${r} Hz` }));
    this.bufferSizeOptions = sizes.map((s) => ({ value: s, label: `${s} samples` }));
    const currentInput = channelValue(details.current_input_index, details.current_input_count);
    const currentOutput = channelValue(details.current_output_index, details.current_output_count);
    const pick = (options: ChannelOption[], chosen: string, current: string) => {
      if (!adopt && chosen !== '') return has(options, chosen) ? chosen : (options[0]?.value ?? '');
      return has(options, current) ? current : (options[0]?.value ?? '');
    };
    this.selectedInput = pick(inputs, this.selectedInput, currentInput);
    this.selectedOutput = pick(outputs, this.selectedOutput, currentOutput);
    const defaultRate = text(details.default_sample_rate);
    const defaultSize = text(details.default_buffer_size);
    this.selectedSampleRate = !adopt && rates.includes(this.selectedSampleRate) ? this.selectedSampleRate : defaultRate;
    this.selectedBufferSize = !adopt && sizes.includes(this.selectedBufferSize) ? this.selectedBufferSize : defaultSize;
    this.takeDevices(details);
    this.deps.instrumentInput.setInputChannelOptions(
      inputs.map((o) => ({ ...o, shortLabel: o.label })),
      has(inputs, currentInput) ? currentInput : (inputs[0]?.value ?? ''),
    );
    if (details.driver_index !== undefined) this.deps.instrumentInput.setSelectedDriverIndex(text(details.driver_index));
    this.saveCache();
    return this.choices();
  }

  /** The devices shown are the engine's: the device configured there is the one selected, also when it is missing. */
  private takeDevices(details: DriverDetails): void {
    this.deviceNotes = Array.isArray(details.notes) ? details.notes.filter((n): n is string => typeof n === 'string') : [];
    const options = (list: ChannelEntry[] | undefined, current: unknown): [ChannelOption[], string] => {
      if (!Array.isArray(list)) return [[], ''];
      const named = list.map((d) => text(d.value)).filter((name) => name !== '');
      const chosen = text(current);
      const out: ChannelOption[] = [
        { value: DEFAULT_DEVICE, label: this.deps.t('preferences.audioMidi.defaultDevice') },
        ...named.map((name) => ({ value: deviceValue(name), label: name })),
      ];
      if (chosen !== '' && !named.includes(chosen)) {
        out.push({ value: deviceValue(chosen), label: this.deps.t('preferences.audioMidi.missingDevice', { name: chosen }) });
      }
      return [out, deviceValue(chosen)];
    };
    [this.outputDeviceOptions, this.selectedOutputDevice] = options(details.output_devices, details.current_output_device);
    [this.inputDeviceOptions, this.selectedInputDevice] = options(details.input_devices, details.current_input_device);
  }

  private choices(): Choices {
    return {
      input: this.selectedInput,
      output: this.selectedOutput,
      sampleRate: this.selectedSampleRate,
      bufferSize: this.selectedBufferSize,
      outputDevice: this.selectedOutputDevice,
      inputDevice: this.selectedInputDevice,
    };
  }

  private emptyDeviceLists(): void {
    this.outputDeviceOptions = [];
    this.inputDeviceOptions = [];
    this.selectedOutputDevice = '';
    this.selectedInputDevice = '';
    this.deviceNotes = [];
    this.inputOptions = [];
    this.outputOptions = [];
    this.sampleRateOptions = [];
    this.bufferSizeOptions = [];
    this.selectedInput = '';
    this.selectedOutput = '';
    this.selectedSampleRate = '';
    this.selectedBufferSize = '';
    this.deps.instrumentInput.setInputChannelOptions([], '');
  }

  private driverLabel(driverIndex: string): string {
    return (this.driverOptions.find((d) => d.value === driverIndex)?.label ?? '').trim();
  }

  private refusedDuringPlayback(): boolean {
    if (!this.lockedDuringPlayback) return false;
    console.warn(PLAYBACK_LOCK_WARNING);
    return true;
  }

  /** Sends a set-up to the engine; false (after the error toast) when the engine refused it. */
  private async apply(args: Record<string, string>): Promise<boolean> {
    try {
      const reply = await invokeCommand<{ notes?: unknown }>('apply_audio_driver_config', args);
      // A named device that is missing: the default one plays, which the page then shows with the details.
      if (Array.isArray(reply?.notes)) for (const note of reply.notes) prodLog('audio device fallback', note);
    } catch (e) {
      prodLog('apply_audio_driver_config failed', e);
      this.deps.toast.error(this.deps.t('toast.error.audioDeviceUnavailable'));
      return false;
    }
    this.deps.toast.success(this.deps.t('toast.success.audioSettingsApplied'));
    return true;
  }

  private async remember(driverIndex: string, c: Choices): Promise<void> {
    const driverName = this.driverLabel(driverIndex);
    if (!driverName || !c.input || !c.output || !c.sampleRate || !c.bufferSize) return;
    const input = parseInputChannelValue(c.input);
    const output = parseInputChannelValue(c.output);
    try {
      await this.deps.audioConfig.setLastAudioDeviceConfig({
        driverName,
        inputIndex: Number(input.index),
        inputCount: Number(input.count),
        outputIndex: Number(output.index),
        outputCount: Number(output.count),
        sampleRate: Number(c.sampleRate),
        bufferSize: Number(c.bufferSize),
        ...namedDevices({ outputDevice: deviceNameOf(c.outputDevice), inputDevice: deviceNameOf(c.inputDevice) }),
      });
    } catch (e) {
      prodLog('store audio device config failed', e);
    }
  }

  // A new driver starts from its own channels and format: the engine is given the driver alone,
  // never the previous driver's channels, rate or buffer size, which the new one may not have.
  async setSelectedDriver(driverIndex: string): Promise<void> {
    if (!driverIndex || this.refusedDuringPlayback()) return;
    this.selectedDriver = driverIndex;
    this.deps.instrumentInput.setSelectedDriverIndex(driverIndex);
    this.emptyDeviceLists();
    if (!(await this.apply({ driverIndex }))) return;
    const adopted = await this.loadDetails(driverIndex, true);
    if (adopted) await this.remember(driverIndex, adopted);
  }

  setSelectedInput(value: string): Promise<void> {
    return this.change({ input: value });
  }

  setSelectedOutput(value: string): Promise<void> {
    return this.change({ output: value });
  }

  setSelectedSampleRate(value: string): Promise<void> {
    return this.change({ sampleRate: value });
  }

  setSelectedBufferSize(value: string): Promise<void> {
    return this.change({ bufferSize: value });
  }

  setSelectedOutputDevice(value: string): Promise<void> {
    return this.changeDevice({ outputDevice: value });
  }

  setSelectedInputDevice(value: string): Promise<void> {
    return this.changeDevice({ inputDevice: value });
  }

  /** The devices by name, for a driver that offers them; '' names the default device. */
  private deviceArgs(c: Choices): Record<string, string> {
    const args: Record<string, string> = {};
    if (this.outputDeviceOptions.length > 0) args.outputDevice = deviceNameOf(c.outputDevice);
    if (this.inputDeviceOptions.length > 0) args.inputDevice = deviceNameOf(c.inputDevice);
    return args;
  }

  private async change(given: Partial<Choices>): Promise<void> {
    const driverIndex = this.selectedDriver;
    if (!driverIndex || this.refusedDuringPlayback()) return;
    const c: Choices = { ...this.choices(), ...given };
    this.selectedInput = c.input;
    this.selectedOutput = c.output;
    this.selectedSampleRate = c.sampleRate;
    this.selectedBufferSize = c.bufferSize;
    const input = parseInputChannelValue(c.input);
    const output = parseInputChannelValue(c.output);
    const applied = await this.apply({
      driverIndex,
      inputIndex: input.index,
      inputCount: input.count,
      outputIndex: output.index,
      outputCount: output.count,
      sampleRate: c.sampleRate,
      bufferSize: c.bufferSize,
      ...this.deviceArgs(c),
    });
    if (!applied) return;
    await this.remember(driverIndex, c);
    await this.loadDetails(driverIndex, false);
  }

  // Another device starts from its own first channels, as another driver does: the changed side's
  // channels are left out, the engine starts them over, and the page adopts what the engine then holds.
  private async changeDevice(given: Pick<Partial<Choices>, 'outputDevice' | 'inputDevice'>): Promise<void> {
    const driverIndex = this.selectedDriver;
    if (!driverIndex || this.refusedDuringPlayback()) return;
    const c: Choices = { ...this.choices(), ...given };
    if (c.outputDevice === this.selectedOutputDevice && c.inputDevice === this.selectedInputDevice) return;
    const args: Record<string, string> = { driverIndex, sampleRate: c.sampleRate, bufferSize: c.bufferSize, ...this.deviceArgs(c) };
    if (c.inputDevice === this.selectedInputDevice && c.input !== '') {
      const input = parseInputChannelValue(c.input);
      Object.assign(args, { inputIndex: input.index, inputCount: input.count });
    }
    if (c.outputDevice === this.selectedOutputDevice && c.output !== '') {
      const output = parseInputChannelValue(c.output);
      Object.assign(args, { outputIndex: output.index, outputCount: output.count });
    }
    this.selectedOutputDevice = c.outputDevice;
    this.selectedInputDevice = c.inputDevice;
    if (!(await this.apply(args))) return;
    const adopted = await this.loadDetails(driverIndex, true);
    if (adopted) await this.remember(driverIndex, adopted);
  }

  private saveCache(): void {
    if (this.driverOptions.length === 0) return;
    sharedCache = {
      driverOptions: this.driverOptions,
      outputDeviceOptions: this.outputDeviceOptions,
      inputDeviceOptions: this.inputDeviceOptions,
      selectedOutputDevice: this.selectedOutputDevice,
      selectedInputDevice: this.selectedInputDevice,
      deviceNotes: this.deviceNotes,
      inputOptions: this.inputOptions,
      outputOptions: this.outputOptions,
      sampleRateOptions: this.sampleRateOptions,
      bufferSizeOptions: this.bufferSizeOptions,
      selectedDriver: this.selectedDriver,
      selectedInput: this.selectedInput,
      selectedOutput: this.selectedOutput,
      selectedSampleRate: this.selectedSampleRate,
      selectedBufferSize: this.selectedBufferSize,
    };
  }
}
