import { makeAutoObservable } from 'mobx';

export interface SplashSize {
  width: number;
  height: number;
}

/** The state of the update dialog that the boot and the window size depend on. */
export class UpdateStore {
  isModalOpen = false;
  startupCheckPending = false;
  hasQueuedCompleted = false;
  phase = 'idle';
  requestedSplashSize: SplashSize | null = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }
}
