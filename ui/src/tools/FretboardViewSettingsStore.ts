import { makeAutoObservable } from 'mobx';
import type { RemoteActionDispatcher } from '../app/storeOptions';

export class FretboardViewSettingsStore {
  showNoteName = true;
  leftHanded = false;
  reversed = false;
  undoRecorder: unknown = null;
  remoteDispatcher: RemoteActionDispatcher | null = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  setShowNoteName(value: boolean): void {
    this.showNoteName = value;
  }

  setLeftHanded(value: boolean): void {
    this.leftHanded = value;
  }

  toggleLeftHanded(): void {
    this.leftHanded = !this.leftHanded;
  }

  setReversed(value: boolean): void {
    this.reversed = value;
  }

  toggleReversed(): void {
    this.reversed = !this.reversed;
  }

  getSnapshot() {
    return { showNoteName: this.showNoteName, leftHanded: this.leftHanded, reversed: this.reversed };
  }

  applySnapshot(s: { showNoteName: boolean; leftHanded: boolean; reversed: boolean }): void {
    Object.assign(this, s);
  }

  attachUndoRecorder(recorder: unknown): void {
    this.undoRecorder = recorder;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteDispatcher = dispatcher;
  }
}
