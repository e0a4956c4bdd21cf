// A real recorder over the few stores a test builds: the root parts it reaches are given, the
// others are missing as they would be in a window that lacks them.
import { UndoRedoStore } from '../UndoRedoStore';
import { UndoRedoRecorder } from '../UndoRedoRecorder';
import type { UndoRoot } from '../undoRoot';

export const noOpenTab = {
  activeTabId: null,
  tabs: [],
  pendingScoreBaselineTabId: null,
  setActiveTab() {},
  clearPendingViewStateRestore() {},
  clearPendingScoreBaseline() {},
  loadedScoreJson: () => null,
};

export function recorderOver(parts: () => Partial<UndoRoot>, undoRedo = new UndoRedoStore()) {
  const recorder = new UndoRedoRecorder(undoRedo, () => ({ projectTabs: noOpenTab, ...parts() }) as UndoRoot);
  return { recorder, undoRedo };
}
