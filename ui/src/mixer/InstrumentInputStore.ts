// The live instrument input: which driver and channels it listens to, how loud it is heard and
// whether it is muted. Changes go to the engine through desktop commands; a mute or channel
// change only takes hold once the engine has taken it, a volume change at once and is put back
// when the engine refuses it. In a floating window every user action goes to the main window.
import { makeAutoObservable, runInAction } from 'mobx';
import type { RemoteActionDispatcher, UndoOptions } from '../app/storeOptions';
import type { UndoKind } from '../app/undo/UndoRedoStore';

/** The undo recorder's generic snapshot forms, which the input's steps use. */
export interface UndoStepRecorder {
  run<S, T>(kind: UndoKind, capture: () => S, apply: (snapshot: S) => void, change: () => T): T;
  runAsync<S, T>(kind: UndoKind, capture: () => S, apply: (snapshot: S) => void, change: () => Promise<T>): Promise<T>;
}
import { invokeCommand } from '../native/commandResult';
import { debugLog } from '../native/frontendLog';
import { parseInputChannelValue } from './channelOptions';
import { MAX_VOLUME_DB, dbToGain } from './volumeMapping';

export interface InputChannelOption {
  value: string;
  label: string;
  shortLabel: string;
}

export interface InstrumentInputSnapshot {
  inputMuted: boolean;
  inputSourceActive: boolean;
  inputChannelValue: string;
  instrumentVolumeDb: number;
  inputChannelOptions: InputChannelOption[];
  selectedDriverIndex: string;
}

/** The plug-in chain panel's part of an input undo step: which track chain shows, and where. */
export interface ChainPanelState {
  trackFxActiveTrackIndex: number | null;
  pluginChainHost: string;
}

export interface ChainPanelAccess {
  get(): ChainPanelState;
  set(state: ChainPanelState): void;
}

interface InputUndoSnapshot extends ChainPanelState {
  inputMuted: boolean;
  inputSourceActive: boolean;
  inputChannelValue: string;
  instrumentVolumeDb: number;
}

type InputSelectionPersister = (inputIndex: number, inputCount: number) => Promise<void> | void;

export class InstrumentInputStore {
  inputMuted = true;
  inputSourceActive = false;
  instrumentVolumeDb = 0;
  inputChannelValue = '';
  inputChannelOptions: InputChannelOption[] = [];
  selectedDriverIndex = '';
  instrumentVolumeUndoBaseline: number | null = null;
  private persistInputSelection: InputSelectionPersister | null = null;
  private onInputActivated: (() => void) | null = null;
  private undoRecorder: UndoStepRecorder | null = null;
  private remoteDispatcher: RemoteActionDispatcher | null = null;
  private chainPanel: ChainPanelAccess | null = null;

  constructor() {
    makeAutoObservable<InstrumentInputStore, 'persistInputSelection' | 'onInputActivated' | 'undoRecorder' | 'remoteDispatcher' | 'chainPanel'>(
      this,
      { persistInputSelection: false, onInputActivated: false, undoRecorder: false, remoteDispatcher: false, chainPanel: false },
      { autoBind: true },
    );
  }

  // ---- wiring

  attachInputSelectionPersister(fn: InputSelectionPersister): void {
    this.persistInputSelection = fn;
  }

  setOnInputActivated(fn: () => void): void {
    this.onInputActivated = fn;
  }

  attachUndoRecorder(recorder: UndoStepRecorder | null): void {
    this.undoRecorder = recorder;
  }

  /** The chain panel's track and host travel with the input's undo steps. */
  attachChainPanel(access: ChainPanelAccess | null): void {
    this.chainPanel = access;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteDispatcher = dispatcher;
  }

  private sendRemote(action: string, payload: Record<string, unknown> = {}): boolean {
    if (this.remoteDispatcher === null) return false;
    this.remoteDispatcher(action, payload);
    return true;
  }

  // ---- choices

  setSelectedDriverIndex(value: string): void {
    this.selectedDriverIndex = value;
  }

  /** The preferred value when it names a choice, else the current one when it still does, else the first. */
  setInputChannelOptions(options: InputChannelOption[], preferred = ''): void {
    this.inputChannelOptions = options.map((o) => ({ ...o }));
    const names = (value: string) => options.some((o) => o.value === value);
    if (preferred.trim() !== '' && names(preferred)) this.inputChannelValue = preferred;
    else if (!names(this.inputChannelValue)) this.inputChannelValue = options[0]?.value ?? '';
  }

  getInputChannelLabel(value: string): string {
    return this.inputChannelOptions.find((o) => o.value === value)?.label ?? value;
  }

  getInputChannelShortLabel(value: string): string {
    return this.inputChannelOptions.find((o) => o.value === value)?.shortLabel ?? value;
  }

  // ---- user operations

  toggleInputMute(): Promise<void> {
    if (this.sendRemote('toggleInputMute')) return Promise.resolve();
    return this.recordAsync(() => this.applyInputMuteToggle());
  }

  toggleInputSourceActive(): void {
    if (this.sendRemote('toggleInputSourceActive')) return;
    this.setInputSourceActive(!this.inputSourceActive);
  }

  setInputSourceActive(value: boolean, options: UndoOptions = {}): void {
    const activated = value && !this.inputSourceActive;
    if (options.recordUndo === false || this.undoRecorder === null) {
      this.inputSourceActive = value;
      return;
    }
    this.record(() => {
      this.inputSourceActive = value;
    });
    if (activated) this.onInputActivated?.();
  }

  /** A drag (recordUndo false) applies at once; the commit leaves one undo entry from where the drag began. */
  setInstrumentVolumeDb(db: number, options: UndoOptions = {}): Promise<void> {
    if (this.sendRemote('setInstrumentVolumeDb', { value: db, recordUndo: options.recordUndo })) return Promise.resolve();
    if (options.recordUndo === false) {
      if (this.instrumentVolumeUndoBaseline === null) this.instrumentVolumeUndoBaseline = this.instrumentVolumeDb;
      return this.applyInstrumentVolumeDb(db);
    }
    if (this.instrumentVolumeUndoBaseline !== null) {
      this.instrumentVolumeDb = this.instrumentVolumeUndoBaseline;
      this.instrumentVolumeUndoBaseline = null;
    }
    return this.recordAsync(() => this.applyInstrumentVolumeDb(db));
  }

  setInputChannelValue(value: string): Promise<void> {
    if (this.sendRemote('setInputChannelValue', { value })) return Promise.resolve();
    return this.recordAsync(() => this.applyInputChannelValue(value));
  }

  // ---- engine commands

  async applyInputMuteToggle(): Promise<void> {
    const muted = !this.inputMuted;
    try {
      await invokeCommand('set_input_muted', { muted });
      runInAction(() => {
        this.inputMuted = muted;
      });
    } catch (e) {
      debugLog('set_input_muted failed', e);
    }
  }

  async applyInstrumentVolumeDb(db: number): Promise<void> {
    const previous = this.instrumentVolumeDb;
    this.instrumentVolumeDb = db;
    try {
      await invokeCommand('set_instrument_input_gain', { gain: dbToGain(db, MAX_VOLUME_DB) });
    } catch (e) {
      debugLog('set_instrument_input_gain failed', e);
      runInAction(() => {
        if (this.instrumentVolumeDb === db) this.instrumentVolumeDb = previous;
      });
    }
  }

  async applyInputChannelValue(value: string): Promise<void> {
    if (this.selectedDriverIndex === '') {
      this.inputChannelValue = value;
      return;
    }
    const { index, count } = parseInputChannelValue(value);
    try {
      await invokeCommand('apply_audio_driver_config', { driverIndex: this.selectedDriverIndex, inputIndex: index, inputCount: count });
    } catch (e) {
      debugLog('apply_audio_driver_config failed', e);
      return;
    }
    runInAction(() => {
      this.inputChannelValue = value;
    });
    await this.persistInputChannelSelection(index, count);
  }

  async persistInputChannelSelection(index: unknown, count: unknown): Promise<void> {
    const i = Number(index);
    const n = Number(count);
    if (!Number.isFinite(i) || !Number.isFinite(n) || !this.persistInputSelection) return;
    try {
      await this.persistInputSelection(i, n);
    } catch (e) {
      debugLog('failed to persist input channel selection', e);
    }
  }

  // ---- snapshots and undo

  getSnapshot(): InstrumentInputSnapshot {
    return {
      inputMuted: this.inputMuted,
      inputSourceActive: this.inputSourceActive,
      inputChannelValue: this.inputChannelValue,
      instrumentVolumeDb: this.instrumentVolumeDb,
      inputChannelOptions: this.inputChannelOptions.map((o) => ({ ...o })),
      selectedDriverIndex: this.selectedDriverIndex,
    };
  }

  applySnapshot(s: Partial<InstrumentInputSnapshot>): void {
    if (typeof s.inputMuted === 'boolean') this.inputMuted = s.inputMuted;
    if (typeof s.inputSourceActive === 'boolean') this.inputSourceActive = s.inputSourceActive;
    if (typeof s.inputChannelValue === 'string') this.inputChannelValue = s.inputChannelValue;
    if (typeof s.instrumentVolumeDb === 'number' && Number.isFinite(s.instrumentVolumeDb)) this.instrumentVolumeDb = s.instrumentVolumeDb;
    if (Array.isArray(s.inputChannelOptions)) this.inputChannelOptions = s.inputChannelOptions.map((o) => ({ ...o }));
    if (typeof s.selectedDriverIndex === 'string') this.selectedDriverIndex = s.selectedDriverIndex;
  }

  applyInputUndoState(s: { inputMuted: boolean; inputSourceActive: boolean; inputChannelValue: string }): void {
    this.inputMuted = s.inputMuted;
    this.inputSourceActive = s.inputSourceActive;
    this.inputChannelValue = s.inputChannelValue;
  }

  private captureUndo(): InputUndoSnapshot {
    const chain = this.chainPanel?.get() ?? { trackFxActiveTrackIndex: null, pluginChainHost: 'trackList' };
    return {
      inputMuted: this.inputMuted,
      inputSourceActive: this.inputSourceActive,
      inputChannelValue: this.inputChannelValue,
      instrumentVolumeDb: this.instrumentVolumeDb,
      ...chain,
    };
  }

  /** Puts an undo snapshot back and sends the engine the restored mute, gain and channels, without waiting. */
  private restoreUndo(s: InputUndoSnapshot): void {
    this.applyInputUndoState(s);
    this.instrumentVolumeDb = s.instrumentVolumeDb;
    this.chainPanel?.set({ trackFxActiveTrackIndex: s.trackFxActiveTrackIndex, pluginChainHost: s.pluginChainHost });
    invokeCommand('set_input_muted', { muted: s.inputMuted }).catch((e: unknown) => console.warn('set_input_muted failed', e));
    invokeCommand('set_instrument_input_gain', { gain: dbToGain(s.instrumentVolumeDb, MAX_VOLUME_DB) }).catch((e: unknown) =>
      debugLog('set_instrument_input_gain failed', e),
    );
    if (this.selectedDriverIndex === '') return;
    const { index, count } = parseInputChannelValue(s.inputChannelValue);
    invokeCommand('apply_audio_driver_config', { driverIndex: this.selectedDriverIndex, inputIndex: index, inputCount: count })
      .then(() => this.persistInputChannelSelection(index, count))
      .catch((e: unknown) => console.warn('apply_audio_driver_config failed', e));
  }

  /** One undo step around `change`: the input's mute, source, channels and volume, and the chain panel's track and host. */
  recordUndoStep<T>(change: () => T): T {
    return this.undoRecorder === null ? change() : this.undoRecorder.run('mixer', this.captureUndo, this.restoreUndo, change);
  }

  private record(change: () => void): void {
    this.recordUndoStep(change);
  }

  private recordAsync(change: () => Promise<void>): Promise<void> {
    return this.undoRecorder === null ? change() : this.undoRecorder.runAsync('mixer', this.captureUndo, this.restoreUndo, change);
  }
}
