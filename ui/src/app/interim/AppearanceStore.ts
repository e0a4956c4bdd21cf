import { makeAutoObservable } from 'mobx';

const zoomSteps = [50, 75, 100, 125, 150, 200];

/** The score zoom. */
export class AppearanceStore {
  zoomPercent = 100;
  undoRecorder: unknown = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  setZoomPercent(n: number): void {
    const step = zoomSteps.reduce((best, s) => (Math.abs(s - n) < Math.abs(best - n) ? s : best), 100);
    this.zoomPercent = step;
  }

  attachUndoRecorder(recorder: unknown): void {
    this.undoRecorder = recorder;
  }
}
