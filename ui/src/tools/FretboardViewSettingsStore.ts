// The view settings the fretboard and the piano roll share; not saved, the same for every tab.
import { action, makeObservable, observable } from 'mobx';
import type { RemoteActionDispatcher } from '../app/storeOptions';

export interface FretboardViewSettingsSnapshot {
  showMode: string;
  keySemitone: number;
  scaleId: string;
  showScale: boolean;
  showNoteName: boolean;
  leftHanded: boolean;
  reversed: boolean;
}

interface ViewUndoRecorder {
  recordFretboardViewChange<T>(change: () => T): T;
}

export class FretboardViewSettingsStore {
  showMode = 'beat';
  keySemitone = 0;
  scaleId = 'natural-minor';
  showScale = false;
  showNoteName = true;
  leftHanded = false;
  reversed = false;
  undoRecorder: ViewUndoRecorder | null = null;
  remoteActionDispatcher: RemoteActionDispatcher | null = null;

  constructor() {
    makeObservable(this, {
      showMode: observable,
      keySemitone: observable,
      scaleId: observable,
      showScale: observable,
      showNoteName: observable,
      leftHanded: observable,
      reversed: observable,
      setShowMode: action.bound,
      setKeySemitone: action.bound,
      setScaleId: action.bound,
      setShowScale: action.bound,
      setShowNoteName: action.bound,
      setLeftHanded: action.bound,
      toggleLeftHanded: action.bound,
      setReversed: action.bound,
      toggleReversed: action.bound,
      applySnapshot: action.bound,
    });
  }

  private change(apply: () => void, remote: string, payload?: Record<string, unknown>): void {
    const run = action(apply);
    if (this.undoRecorder) this.undoRecorder.recordFretboardViewChange(run);
    else run();
    this.remoteActionDispatcher?.(remote, payload ?? {});
  }

  setShowMode(mode: string): void {
    this.change(() => (this.showMode = mode), 'setShowMode', { value: mode });
  }

  /** Any whole number names a key; a fraction is rounded first so the key always has a name. */
  setKeySemitone(n: number): void {
    const whole = Number.isFinite(n) ? Math.round(n) : 0;
    const value = ((whole % 12) + 12) % 12;
    this.change(() => (this.keySemitone = value), 'setKeySemitone', { value });
  }

  setScaleId(id: string): void {
    this.change(() => (this.scaleId = id), 'setScaleId', { value: id });
  }

  setShowScale(value: boolean): void {
    this.change(() => (this.showScale = value), 'setShowScale', { value });
  }

  setShowNoteName(value: boolean): void {
    this.change(() => (this.showNoteName = value), 'setShowNoteName', { value });
  }

  setLeftHanded(value: boolean): void {
    this.change(() => (this.leftHanded = value), 'setLeftHanded', { value });
  }

  toggleLeftHanded(): void {
    this.change(() => (this.leftHanded = !this.leftHanded), 'toggleLeftHanded');
  }

  setReversed(value: boolean): void {
    this.change(() => (this.reversed = value), 'setReversed', { value });
  }

  toggleReversed(): void {
    this.change(() => (this.reversed = !this.reversed), 'toggleReversed');
  }

  getSnapshot(): FretboardViewSettingsSnapshot {
    return {
      showMode: this.showMode,
      keySemitone: this.keySemitone,
      scaleId: this.scaleId,
      showScale: this.showScale,
      showNoteName: this.showNoteName,
      leftHanded: this.leftHanded,
      reversed: this.reversed,
    };
  }

  applySnapshot(s: Partial<FretboardViewSettingsSnapshot>): void {
    if (typeof s.showMode === 'string') this.showMode = s.showMode;
    if (typeof s.keySemitone === 'number') this.keySemitone = s.keySemitone;
    if (typeof s.scaleId === 'string') this.scaleId = s.scaleId;
    if (typeof s.showScale === 'boolean') this.showScale = s.showScale;
    if (typeof s.showNoteName === 'boolean') this.showNoteName = s.showNoteName;
    if (typeof s.leftHanded === 'boolean') this.leftHanded = s.leftHanded;
    this.reversed = s.reversed === true;
  }

  attachUndoRecorder(recorder: ViewUndoRecorder | null): void {
    this.undoRecorder = recorder;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = dispatcher;
  }
}
