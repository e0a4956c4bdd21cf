import { makeObservable, observable, action, computed } from 'mobx';
import type * as alphaTab from '@coderline/alphatab';
import { DEFAULT_ZOOM_PERCENT, MAX_ZOOM_PERCENT, MIN_ZOOM_PERCENT, ZOOM_STEPS_PERCENT } from './zoom';

// What the store needs of the undo recorder: one entry per zoom change, or a plain apply while an
// entry is being applied.
export interface ZoomUndoRecorder {
  readonly isApplying: boolean;
  recordZoomChange(previous: number, next: number, apply: (percent: number) => void): void;
}

// The root store hands over whatever recorder it has; one without zoom entries records nothing.
type AnyRecorder = { readonly isApplying?: boolean; recordZoomChange?: ZoomUndoRecorder['recordZoomChange'] };

type ZoomableApi = Pick<alphaTab.AlphaTabApi, 'settings' | 'updateSettings' | 'render'>;

export class AppearanceStore {
  zoomPercent = DEFAULT_ZOOM_PERCENT;
  api: ZoomableApi | null = null;
  undoRecorder: AnyRecorder | null = null;

  constructor() {
    makeObservable<AppearanceStore>(this, {
      zoomPercent: observable,
      api: observable.ref,
      canZoomIn: computed,
      canZoomOut: computed,
      attachApi: action.bound,
      setZoomPercent: action.bound,
      zoomIn: action.bound,
      zoomOut: action.bound,
      resetZoom: action.bound,
      applyZoomToApi: action.bound,
    });
  }

  get canZoomIn(): boolean {
    return this.zoomPercent < MAX_ZOOM_PERCENT;
  }

  get canZoomOut(): boolean {
    return this.zoomPercent > MIN_ZOOM_PERCENT;
  }

  attachUndoRecorder(recorder: AnyRecorder | null): void {
    this.undoRecorder = recorder;
  }

  attachApi(api: ZoomableApi | null): void {
    this.api = api;
    if (api) api.settings.display.scale = this.zoomPercent / 100;
  }

  setZoomPercent(value: number): void {
    if (!Number.isFinite(value)) return;
    const target = Math.min(MAX_ZOOM_PERCENT, Math.max(MIN_ZOOM_PERCENT, Math.round(value)));
    const previous = this.zoomPercent;
    if (target === previous) return;
    const recorder = this.undoRecorder;
    if (recorder?.recordZoomChange && !recorder.isApplying) {
      recorder.recordZoomChange(previous, target, (percent) => this.applyZoom(percent));
    } else {
      this.applyZoom(target);
    }
  }

  zoomIn(): void {
    const next = ZOOM_STEPS_PERCENT.find((step) => step > this.zoomPercent);
    if (next !== undefined) this.setZoomPercent(next);
  }

  zoomOut(): void {
    const smaller = ZOOM_STEPS_PERCENT.filter((step) => step < this.zoomPercent);
    if (smaller.length > 0) this.setZoomPercent(smaller[smaller.length - 1]);
  }

  resetZoom(): void {
    this.setZoomPercent(DEFAULT_ZOOM_PERCENT);
  }

  applyZoomToApi(percent: number): void {
    const api = this.api;
    if (!api) return;
    api.settings.display.scale = percent / 100;
    api.updateSettings();
    api.render();
  }

  private applyZoom = action((percent: number) => {
    this.zoomPercent = percent;
    this.applyZoomToApi(percent);
  });
}
