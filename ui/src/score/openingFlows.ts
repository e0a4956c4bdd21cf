import { fs } from '/native/plugins.js';
import type { ProjectTabsStore } from './ProjectTabsStore';
import { storedArchiveForImport } from './scoreModel';
import { shell, type ScoreUserSettings, type TabOpenSource } from './shellSeams';

export const NEW_TAB_TITLE_KEY = 'topMenu.fileItems.newTabScoreTitle';

// Raised when a tab was opened for bytes none of alphaTab's importers reads: the tab shows the
// failure, and callers show their error toast instead of the success toast.
export class ScoreImportError extends Error {
  constructor(
    readonly fileName: string,
    readonly reason: string,
  ) {
    super(`${fileName}: ${reason}`);
    this.name = 'ScoreImportError';
  }
}

export function openNewTab(tabs: ProjectTabsStore, t: (key: string) => string): void {
  tabs.addEmptyTab(t(NEW_TAB_TITLE_KEY));
  void shell().trackTabOpened('file_open');
}

function reportOpened(tabs: ProjectTabsStore, name: string, source: TabOpenSource): void {
  const reason = tabs.activeTab?.loadError;
  if (reason) throw new ScoreImportError(name, reason);
  void shell().trackTabOpened(source, name);
}

export async function openScoreFromBuffer(
  bytes: Uint8Array,
  name: string,
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  path?: string,
  source: TabOpenSource = 'file_open',
): Promise<void> {
  // An archive's entries are inflated while the open is recorded.
  const [importBytes] = await Promise.all([storedArchiveForImport(bytes), path ? userSettings.recordLibraryFileOpened(path) : undefined]);
  if (tabs.addBufferTab(bytes, name, path, importBytes)) reportOpened(tabs, name, source);
}

export async function openScoreFromPath(
  path: string,
  name: string,
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  source: TabOpenSource = 'file_open',
): Promise<void> {
  const bytes = new Uint8Array(await fs.readFile(path));
  const [importBytes] = await Promise.all([storedArchiveForImport(bytes), userSettings.recordLibraryFileOpened(path)]);
  if (tabs.addBufferTab(bytes, name, path, importBytes)) reportOpened(tabs, name, source);
}
