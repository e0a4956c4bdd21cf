import { action, makeObservable, observable } from 'mobx';
import type { RemoteActionDispatcher, UndoOptions } from '../app/storeOptions';

/** What the layout code reads and sets of every instrument panel. */
export interface InstrumentPanelToggles {
  readonly isVisible: boolean;
  readonly isCollapsed: boolean;
  setVisible(value: boolean, options?: UndoOptions): void;
  setCollapsed(value: boolean, options?: UndoOptions): void;
}

/** Visibility and folding of one instrument panel (fretboard, piano roll or drum panel). */
export class InstrumentPanelStore {
  isVisible = false;
  isCollapsed = false;
  undoRecorder: unknown = null;
  remoteDispatcher: RemoteActionDispatcher | null = null;

  constructor(visible = false, collapsed = false) {
    this.isVisible = visible;
    this.isCollapsed = collapsed;
    makeObservable(this, {
      isVisible: observable,
      isCollapsed: observable,
      setVisible: action.bound,
      toggleVisible: action.bound,
      setCollapsed: action.bound,
      toggleCollapsed: action.bound,
    });
  }

  setVisible(value: boolean, _options?: UndoOptions): void {
    this.isVisible = value;
  }

  toggleVisible(): void {
    this.setVisible(!this.isVisible);
  }

  setCollapsed(value: boolean, _options?: UndoOptions): void {
    this.isCollapsed = value;
  }

  toggleCollapsed(): void {
    this.setCollapsed(!this.isCollapsed);
  }

  attachUndoRecorder(recorder: unknown): void {
    this.undoRecorder = recorder;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteDispatcher = dispatcher;
  }
}
