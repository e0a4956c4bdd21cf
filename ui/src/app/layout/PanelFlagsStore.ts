// Which panels and views of the main window are shown: the track list (and whether it is
// collapsed), the mixer, the library, the bars view and the edit tools. Showing or hiding them is
// a "panel" undo step unless the caller asks for none.
import { makeAutoObservable } from 'mobx';
import type { RemoteActionDispatcher, UndoOptions } from '../storeOptions';
import { trackUsageEvent } from '../analytics/usageAnalytics';
import type { UndoRedoRecorder } from '../undo/UndoRedoRecorder';

type PanelUndoRecorder = Pick<UndoRedoRecorder, 'recordTrackListUiChange' | 'recordManagedPanelVisibilityChange'>;
import { isNarrowWindow, narrowWindowMaxWidth } from '../../mixer/instrumentKinds';

function isNarrowViewport(): boolean {
  if (typeof window !== 'undefined' && typeof window.matchMedia === 'function') {
    return window.matchMedia(`(max-width: ${narrowWindowMaxWidth}px)`).matches;
  }
  return isNarrowWindow();
}

/** The one part the track list needs: adding a track turns the edit tools on. */
export interface EditToolsSwitch {
  enableEditToolsForTrackSetup(): void;
}

export class PanelFlagsStore implements EditToolsSwitch {
  isTrackList = true;
  isMixer = false;
  isLibrary = false;
  isBarsViewActive = false;
  isEditToolsActive = true;
  isTrackListCollapsed = isNarrowViewport();
  remoteActionDispatcher: RemoteActionDispatcher | null = null;

  constructor(private readonly undoRecorder: PanelUndoRecorder | null = null) {
    makeAutoObservable<PanelFlagsStore, 'undoRecorder'>(this, { undoRecorder: false, remoteActionDispatcher: false }, { autoBind: true });
  }

  /** Set by a floating window's panel route while it is open, cleared when it closes. */
  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = dispatcher;
  }

  /** True when this window forwards the action to the main window. */
  private sendRemote(action: string, payload: Record<string, unknown> = {}): boolean {
    if (this.remoteActionDispatcher === null) return false;
    this.remoteActionDispatcher(action, payload);
    return true;
  }

  private recordUi(options: UndoOptions | undefined, change: () => void): void {
    const recorder = options?.recordUndo === false ? null : this.undoRecorder;
    if (recorder) recorder.recordTrackListUiChange(change);
    else change();
  }

  private recordPanelVisibility(options: UndoOptions | undefined, change: () => void): void {
    const recorder = options?.recordUndo === false ? null : this.undoRecorder;
    if (recorder) recorder.recordManagedPanelVisibilityChange(change);
    else change();
  }

  setIsTrackList(value: boolean, _options?: UndoOptions): void {
    this.isTrackList = value;
  }

  setIsMixer(value: boolean, options?: UndoOptions): void {
    this.sendRemote('setIsMixer', { value });
    this.recordPanelVisibility(options, () => {
      this.isMixer = value;
    });
  }

  setIsLibrary(value: boolean, options?: UndoOptions): void {
    this.sendRemote('setIsLibrary', { value });
    this.recordPanelVisibility(options, () => {
      this.isLibrary = value;
    });
  }

  applyPanelVisibilityMirror(isMixer: boolean, isLibrary: boolean): void {
    this.isMixer = isMixer;
    this.isLibrary = isLibrary;
  }

  setBarsViewActive(value: boolean, options?: UndoOptions): void {
    if (this.sendRemote('setBarsViewActive', { value })) return;
    this.recordUi(options, () => {
      this.isBarsViewActive = value;
    });
  }

  toggleBarsView(): void {
    if (this.sendRemote('toggleBarsView')) return;
    this.setBarsViewActive(!this.isBarsViewActive);
  }

  setEditToolsActive(value: boolean, options?: UndoOptions): void {
    const before = this.isEditToolsActive;
    const recorded = options?.recordUndo !== false && this.undoRecorder !== null;
    this.recordUi(options, () => {
      this.isEditToolsActive = value;
    });
    if (recorded && !before && value) trackUsageEvent('edit_mode_entered');
  }

  toggleEditTools(): void {
    if (this.sendRemote('toggleEditTools')) return;
    this.setEditToolsActive(!this.isEditToolsActive);
  }

  enableEditToolsForTrackSetup(): void {
    if (!this.isEditToolsActive) this.setEditToolsActive(true, { recordUndo: false });
  }

  setTrackListCollapsed(value: boolean, options?: UndoOptions): void {
    this.recordUi(options, () => {
      this.isTrackListCollapsed = value;
    });
  }

  toggleTrackListCollapsed(): void {
    if (this.sendRemote('toggleTrackListCollapsed')) return;
    this.setTrackListCollapsed(!this.isTrackListCollapsed);
  }
}
