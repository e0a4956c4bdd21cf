// The last working audio device set-up and the plug-ins of the last scan, kept in audio-config.json.
// Every change is applied to what the file holds at that moment, not to the copy loaded at start.
import { makeAutoObservable, toJS } from 'mobx';
import {
  defaultAudioConfig,
  normalizeAudioDevice,
  normalizeScannedPlugins,
  readStoredAudioConfig,
  serializeAudioConfig,
  type AudioConfig,
  type AudioDeviceConfig,
  type StoredScannedPlugin,
} from './audioConfigModel';
import { openSettingsFile, type OpenSettingsFile, type SettingsFileHandle } from './settingsFile';
import { AUDIO_CONFIG_FILE, SETTINGS_KEY } from './settingsLimits';

export interface AudioConfigStoreDeps {
  openFile: OpenSettingsFile;
}

const NOT_INITIALIZED = 'Audio config store is not initialized';

export class AudioConfigStore {
  config: AudioConfig = defaultAudioConfig();
  isInitialized = false;

  private handle: SettingsFileHandle | null = null;
  private loading: Promise<void> | null = null;
  private readonly deps: AudioConfigStoreDeps;

  constructor(deps: Partial<AudioConfigStoreDeps> = {}) {
    this.deps = { openFile: openSettingsFile, ...deps };
    makeAutoObservable<this, 'handle' | 'loading' | 'deps'>(this, { handle: false, loading: false, deps: false }, { autoBind: true });
  }

  init(): Promise<void> {
    if (!this.loading) {
      this.loading = this.loadConfig().catch((error: unknown) => {
        this.loading = null;
        throw error;
      });
    }
    return this.loading;
  }

  async ensureInitialized(): Promise<void> {
    if (!this.isInitialized) await this.init();
  }

  async loadConfig(): Promise<void> {
    const handle = await this.deps.openFile(AUDIO_CONFIG_FILE, { [SETTINGS_KEY]: serializeAudioConfig(defaultAudioConfig()) });
    const config = readStoredAudioConfig(await handle.get(SETTINGS_KEY));
    this.handle = handle;
    this.replaceConfig(config);
    await this.persistConfig();
    this.markInitialized();
  }

  async persistConfig(): Promise<void> {
    await this.write(toJS(this.config));
  }

  /** Re-reads the file, applies the change to that copy, then keeps and writes the result. */
  async mergeAndPersist(change: (config: AudioConfig) => AudioConfig): Promise<void> {
    const handle = this.requireHandle();
    const fresh = readStoredAudioConfig(await handle.get(SETTINGS_KEY));
    const next = change(fresh);
    this.replaceConfig(next);
    await this.write(next);
  }

  getLastAudioDeviceConfig(): AudioDeviceConfig | null {
    return this.config.device ? { ...toJS(this.config.device) } : null;
  }

  async setLastAudioDeviceConfig(device: unknown): Promise<void> {
    await this.ensureInitialized();
    const normalized = device === null ? null : normalizeAudioDevice(device);
    await this.mergeAndPersist((config) => ({ ...config, device: normalized }));
  }

  async clearLastAudioDeviceConfig(): Promise<void> {
    await this.ensureInitialized();
    await this.mergeAndPersist((config) => ({ ...config, device: null }));
  }

  /** The live input's channel choice; with no device stored there is nothing to attach it to. */
  async setLastInputChannelSelection(inputIndex: number, inputCount: number): Promise<void> {
    await this.ensureInitialized();
    await this.mergeAndPersist((config) =>
      config.device ? { ...config, device: normalizeAudioDevice({ ...config.device, inputIndex, inputCount }) } : config,
    );
  }

  getScannedPlugins(): StoredScannedPlugin[] {
    return this.config.scannedPlugins.map((p) => ({ ...toJS(p) }));
  }

  async setScannedPlugins(list: unknown): Promise<void> {
    await this.ensureInitialized();
    const plugins = normalizeScannedPlugins(list);
    await this.mergeAndPersist((config) => ({ ...config, scannedPlugins: plugins }));
  }

  private requireHandle(): SettingsFileHandle {
    if (!this.handle) throw new Error(NOT_INITIALIZED);
    return this.handle;
  }

  private async write(config: AudioConfig): Promise<void> {
    const handle = this.requireHandle();
    await handle.set(SETTINGS_KEY, serializeAudioConfig(config));
    await handle.save();
  }

  private replaceConfig(config: AudioConfig): void {
    this.config = config;
  }

  private markInitialized(): void {
    this.isInitialized = true;
  }
}
