// What the File and Edit menus and the menu bar's keys do, outside React so that menu items and
// keys share one path.
import type { RootStore } from '../RootStore';
import { prodLog } from '../../native/frontendLog';
import { trackError } from '../analytics/usageAnalytics';
import { openNewTab, openScoreFromBuffer, openScoreFromPath } from '../../score/openingFlows';
import { pickScoreFile, toastFileResult } from '../../score/fileAccess';
import { saveActiveTab, saveActiveTabAs } from '../../score/saveFlows';
import { SaveFeedback } from '../../score/saveFeedback';
import { fileNameOfPath } from '../../score/paths';
import { exportMidiFile } from '../../score/export/midiExport';
import { exportPdf } from '../../score/export/pdfExport';

type Translate = (key: string, values?: Record<string, string>) => string;

export const SAVED_KEY = 'toast.success.fileSaved';
export const SAVE_FAILED_KEY = 'toast.error.saveFailed';
export const EXPORTED_KEY = 'toast.success.fileExported';
export const EXPORT_FAILED_KEY = 'toast.error.exportFailed';

export function newTab(root: RootStore, t: Translate): void {
  openNewTab(root.projectTabs, t);
  root.toast.success(t('toast.success.projectCreated'));
}

export async function openFile(root: RootStore, t: Translate): Promise<void> {
  const picked = await pickScoreFile();
  if (!picked) return;
  try {
    await openScoreFromBuffer(picked.buffer, picked.file.name, root.projectTabs, root.userSettings, picked.path);
    root.toast.success(t('toast.success.fileImported'));
  } catch (e) {
    trackError('file_open', 'library', e);
    root.toast.error(t('toast.error.openFailed'));
  }
}

/** True when the file opened; a failure is logged and reported, and both are toasted unless quiet. */
export async function openRecentFile(root: RootStore, t: Translate, path: string, quiet = false): Promise<boolean> {
  try {
    await openScoreFromPath(path, fileNameOfPath(path), root.projectTabs, root.userSettings, 'recent');
    if (!quiet) root.toast.success(t('toast.success.fileImported'));
    return true;
  } catch (e) {
    prodLog('top menu open recent failed', path, e);
    trackError('file_open', 'library', e);
    if (!quiet) root.toast.error(t('toast.error.openFailed'));
    return false;
  }
}

let saving = false;

// One save at a time: a held key does not stack dialogs or writes. Nothing happens while the
// score view holds no notation instance.
export async function saveActive(root: RootStore, t: Translate, as: boolean): Promise<void> {
  const api = root.projectTabs.tabApi;
  if (!api || !root.projectTabs.activeTab || saving) return;
  saving = true;
  try {
    const feedback = new SaveFeedback(root.toast, t, SAVED_KEY, SAVE_FAILED_KEY);
    const result = await (as ? saveActiveTabAs : saveActiveTab)(api, root.projectTabs, root.userSettings, feedback.onFailure);
    feedback.report(result);
  } finally {
    saving = false;
  }
}

// The active tab's score through one of the exports, reported like a save.
export async function exportActive(root: RootStore, t: Translate, kind: 'midi' | 'pdf'): Promise<void> {
  const api = root.projectTabs.tabApi;
  const sourcePath = root.projectTabs.activeTab?.sourcePath ?? undefined;
  const result = await (kind === 'midi' ? exportMidiFile(api, sourcePath) : exportPdf(api, sourcePath));
  toastFileResult(root.toast, t, result, EXPORTED_KEY, EXPORT_FAILED_KEY);
}

export function undo(root: RootStore): void {
  root.undoRedoRecorder.requestUndo();
}

export function redo(root: RootStore): void {
  root.undoRedoRecorder.requestRedo();
}
