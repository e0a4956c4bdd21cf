import { makeAutoObservable, observable } from 'mobx';

/** What a floating panel window last received from the main window, by panel key. */
export class FloatingMirrorStore {
  /** Replaced as a whole on every change, so that observers see each new snapshot. */
  snapshotsByPanelKey: Record<string, unknown> = {};

  constructor() {
    makeAutoObservable(this, { snapshotsByPanelKey: observable.ref }, { autoBind: true });
  }

  set(panelKey: string, snapshot: unknown): void {
    this.snapshotsByPanelKey = { ...this.snapshotsByPanelKey, [panelKey]: snapshot };
  }

  get(panelKey: string): unknown {
    return this.snapshotsByPanelKey[panelKey];
  }
}
