import { makeAutoObservable } from 'mobx';
import { debugLog } from '../native/frontendLog';

export interface InputChannelOption {
  value: string;
  label: string;
  shortLabel: string;
}

type InputSelectionPersister = (inputIndex: number, inputCount: number) => Promise<void> | void;

/** The live input: which driver and channels it listens to and whether it is heard. */
export class InstrumentInputStore {
  inputMuted = true;
  inputSourceActive = false;
  inputChannelValue = '';
  inputChannelOptions: InputChannelOption[] = [];
  selectedDriverIndex = '';
  private persistInputSelection: InputSelectionPersister | null = null;
  private onInputActivated: (() => void) | null = null;
  private undoRecorder: unknown = null;
  private remoteDispatcher: unknown = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  setSelectedDriverIndex(value: string): void {
    this.selectedDriverIndex = value;
  }

  /** The given value when it names a choice, else the current one when it still does, else the first. */
  setInputChannelOptions(options: InputChannelOption[], selected: string): void {
    this.inputChannelOptions = options;
    const names = (value: string) => options.some((o) => o.value === value);
    if (names(selected)) this.inputChannelValue = selected;
    else if (!names(this.inputChannelValue)) this.inputChannelValue = options[0]?.value ?? '';
  }

  setInputSourceActive(value: boolean): void {
    const activated = value && !this.inputSourceActive;
    this.inputSourceActive = value;
    if (activated) this.onInputActivated?.();
  }

  /** An undo entry's live input, written without side effects. */
  applyInputUndoState(state: { inputMuted: boolean; inputSourceActive: boolean; inputChannelValue: string }): void {
    this.inputMuted = state.inputMuted;
    this.inputSourceActive = state.inputSourceActive;
    this.inputChannelValue = state.inputChannelValue;
  }

  toggleInputSourceActive(): void {
    this.setInputSourceActive(!this.inputSourceActive);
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

  attachInputSelectionPersister(fn: InputSelectionPersister): void {
    this.persistInputSelection = fn;
  }

  setOnInputActivated(fn: () => void): void {
    this.onInputActivated = fn;
  }

  attachUndoRecorder(recorder: unknown): void {
    this.undoRecorder = recorder;
  }

  setRemoteActionDispatcher(dispatcher: unknown): void {
    this.remoteDispatcher = dispatcher;
  }

  get hasUndoRecorder(): boolean {
    return this.undoRecorder !== null;
  }

  get isRemote(): boolean {
    return this.remoteDispatcher !== null;
  }
}
