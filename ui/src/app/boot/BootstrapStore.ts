import { makeAutoObservable } from 'mobx';

/** The flags that end the boot phase of a window. */
export class BootstrapStore {
  engineReady = false;
  lastProjectLaunchPending = false;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  get isReady(): boolean {
    return this.engineReady;
  }

  get isBootUi(): boolean {
    return !this.isReady || this.lastProjectLaunchPending;
  }

  markEngineReady(): void {
    this.engineReady = true;
  }

  beginLastProjectLaunch(): void {
    this.lastProjectLaunchPending = true;
  }

  finishLastProjectLaunch(): void {
    this.lastProjectLaunchPending = false;
  }
}
