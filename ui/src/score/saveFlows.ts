import { exportProblemOf } from './scoreModel';
import { exportScoreToGp7, type ScoreViewApi } from './scoreView';
import { pickSavePath, writeScoreFile, type SaveResult } from './fileAccess';
import { baseNameOfPath, defaultSaveFileName, isGpPath, withGpExtension } from './paths';
import type { ProjectTabsStore } from './ProjectTabsStore';
import type { ScoreUserSettings } from './shellSeams';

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
): Promise<SaveResult> {
  const bytes = exportScoreToGp7(api);
  if (!bytes) return 'failed';
  try {
    await writeActiveTabFile(tabs, userSettings, path, bytes);
    return 'success';
  } catch {
    return 'failed';
  }
}

export async function saveActiveTabInPlace(
  api: ScoreViewApi,
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
): Promise<SaveResult> {
  const path = tabs.activeTab?.sourcePath;
  if (!path || !isGpPath(path)) return 'cancelled';
  const problem = unsavableReason(api, tabs);
  if (problem) return problem;
  syncScoreTitleWithPath(api, path);
  return exportAndWrite(api, tabs, userSettings, path);
}

export async function saveActiveTabAs(
  api: ScoreViewApi,
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
): Promise<SaveResult> {
  const problem = unsavableReason(api, tabs);
  if (problem) return problem;
  const sourcePath = tabs.activeTab?.sourcePath;
  const suggested = sourcePath ? withGpExtension(sourcePath) : defaultSaveFileName(api.score ?? {});
  const chosen = await pickSavePath(suggested);
  if (!chosen || !isGpPath(chosen)) return 'cancelled';
  syncScoreTitleWithPath(api, chosen, { force: !sourcePath });
  return exportAndWrite(api, tabs, userSettings, chosen);
}

// A failed write in place falls through to Save As; "nothing to save" and a failed tab end here, so
// the user is never asked again and again for a file that cannot be written.
export async function saveActiveTab(
  api: ScoreViewApi,
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
): Promise<SaveResult> {
  const result = await saveActiveTabInPlace(api, tabs, userSettings);
  if (result === 'success' || result === 'nothingToSave') return result;
  if (result === 'failed' && tabs.activeTab?.loadError) return result;
  return saveActiveTabAs(api, tabs, userSettings);
}
