import { exportProblemOf } from './scoreModel';
import { exportScoreToGp7, type ScoreViewApi } from './scoreView';
import { pickSavePath, writeScoreFile, type SaveResult } from './fileAccess';
import { baseNameOfPath, defaultSaveFileName, isGpPath, withGpExtension } from './paths';
import type { ProjectTabsStore } from './ProjectTabsStore';
import type { ScoreUserSettings } from './shellSeams';
import { errorText, saveFailureReasonOf, type SaveFailure } from './saveFailure';
import { prodLog } from '../native/frontendLog';

/** Hears why a save failed, as it fails: a failed Save is heard before Save As is offered. */
export type SaveFailureListener = (failure: SaveFailure) => void;

function failed(failure: SaveFailure, onFailure: SaveFailureListener | undefined): SaveResult {
  prodLog('score save failed', { path: failure.path, reason: failure.reason, inPlace: failure.inPlace, error: failure.detail });
  onFailure?.(failure);
  return 'failed';
}

const UNTITLED_TITLES = ['untitled', 'без названия'];

export function isUntitledTitle(title: string | null | undefined): boolean {
  return UNTITLED_TITLES.includes((title ?? '').trim().toLowerCase());
}

export function syncScoreTitleWithPath(api: ScoreViewApi, path: string, options?: { force?: boolean }): void {
  const score = api.score;
  if (!score) return;
  const name = baseNameOfPath(path);
  if (!name) return;
  if (!options?.force && !isUntitledTitle(score.title)) return;
  if (score.title !== name) {
    score.title = name;
    api.render();
  }
}

export async function writeActiveTabFile(
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  path: string,
  bytes: Uint8Array,
): Promise<void> {
  const tab = tabs.activeTab;
  tabs.persistActiveTabScore();
  await writeScoreFile(path, bytes);
  if (tab) tabs.markTabSaved(tab.id, path, new Uint8Array(bytes));
  await userSettings.recordLibraryFileOpened(path);
}

// Before any dialog: a failed tab holds no score of its own, and a score without tracks has nothing
// a file could carry.
function unsavableReason(api: ScoreViewApi, tabs: ProjectTabsStore): SaveResult | undefined {
  if (!api.score || tabs.activeTab?.loadError) return 'failed';
  if (exportProblemOf(api.score) === 'noTracks') return 'nothingToSave';
  return undefined;
}

async function exportAndWrite(
  api: ScoreViewApi,
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  path: string,
  inPlace: boolean,
  onFailure: SaveFailureListener | undefined,
): Promise<SaveResult> {
  let bytes: Uint8Array | undefined;
  try {
    bytes = exportScoreToGp7(api);
  } catch (error) {
    return failed({ reason: 'unknown', path, detail: `the score could not be written as Guitar Pro 7: ${errorText(error)}`, inPlace }, onFailure);
  }
  if (!bytes) return failed({ reason: 'unknown', path, detail: 'the score could not be written as Guitar Pro 7', inPlace }, onFailure);
  try {
    await writeActiveTabFile(tabs, userSettings, path, bytes);
    return 'success';
  } catch (error) {
    return failed({ reason: saveFailureReasonOf(error), path, detail: errorText(error), inPlace }, onFailure);
  }
}

export async function saveActiveTabInPlace(
  api: ScoreViewApi,
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  onFailure?: SaveFailureListener,
): Promise<SaveResult> {
  const path = tabs.activeTab?.sourcePath;
  if (!path || !isGpPath(path)) return 'cancelled';
  const problem = unsavableReason(api, tabs);
  if (problem) return problem;
  syncScoreTitleWithPath(api, path);
  return exportAndWrite(api, tabs, userSettings, path, true, onFailure);
}

export async function saveActiveTabAs(
  api: ScoreViewApi,
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  onFailure?: SaveFailureListener,
): Promise<SaveResult> {
  const problem = unsavableReason(api, tabs);
  if (problem) return problem;
  const sourcePath = tabs.activeTab?.sourcePath;
  const suggested = sourcePath ? withGpExtension(sourcePath) : defaultSaveFileName(api.score ?? {});
  const chosen = await pickSavePath(suggested, undefined, undefined, { addExtension: true });
  if (!chosen) return 'cancelled';
  // The desktop's dialog gives a bare name the .gp extension itself; a name with another one
  // ("Riff.gp5") is refused with the reason rather than dropped without a word, since the page may
  // write only the very path the dialog returned.
  if (!isGpPath(chosen)) return failed({ reason: 'notGpName', path: chosen, detail: 'the chosen name does not end in .gp', inPlace: false }, onFailure);
  syncScoreTitleWithPath(api, chosen, { force: !sourcePath });
  return exportAndWrite(api, tabs, userSettings, chosen, false, onFailure);
}

// A failed write in place falls through to Save As; "nothing to save" and a failed tab end here, so
// the user is never asked again and again for a file that cannot be written.
export async function saveActiveTab(
  api: ScoreViewApi,
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  onFailure?: SaveFailureListener,
): Promise<SaveResult> {
  // The listener hears why the write in place failed (a full disk, a file made read-only) before
  // the Save As dialog opens, so that the dialog does not come without a word.
  const result = await saveActiveTabInPlace(api, tabs, userSettings, onFailure);
  if (result === 'success' || result === 'nothingToSave') return result;
  if (result === 'failed' && tabs.activeTab?.loadError) return result;
  return saveActiveTabAs(api, tabs, userSettings, onFailure);
}
