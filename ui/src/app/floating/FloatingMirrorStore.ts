import { makeAutoObservable } from 'mobx';

/** What a floating panel window last received from the main window, by panel key. */
export class FloatingMirrorStore {
  snapshots = new Map<string, unknown>();

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  applySnapshot(panelKey: string, snapshot: unknown): void {
    this.snapshots.set(panelKey, snapshot);
  }

  snapshotOf(panelKey: string): unknown {
    return this.snapshots.get(panelKey);
  }
}
