// The least of the autosave of drafts that the root store starts and wires.
import { makeAutoObservable } from 'mobx';

interface AutosaveRoot {
  userSettings: { settings: { autoSaveEnabled: boolean; autosaveIntervalMinutes: number } };
}

export class AutosaveStore {
  hasPendingRecovery = false;
  recoveryModalOpen = false;
  timerIntervalMinutes: number | null = null;
  private initialized: Promise<void> | null = null;

  constructor(private readonly root: AutosaveRoot) {
    makeAutoObservable<AutosaveStore, 'root' | 'initialized'>(this, { root: false, initialized: false }, { autoBind: true });
  }

  init(): Promise<void> {
    this.initialized ??= Promise.resolve();
    return this.initialized;
  }

  syncTimer(): void {
    const { autoSaveEnabled, autosaveIntervalMinutes } = this.root.userSettings.settings;
    this.timerIntervalMinutes = autoSaveEnabled ? autosaveIntervalMinutes : null;
  }

  openRecoveryModal(): void {
    if (this.hasPendingRecovery) this.recoveryModalOpen = true;
  }

  clearDraft(_tabId: string): void {}
}
