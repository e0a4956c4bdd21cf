// Opening and downloading catalog tabs in the main window. Floating windows send these as panel
// actions; only the main window reads the server's bytes, writes files and shows the outcome.
import { fs } from '/native/plugins.js';
import { prodLog } from '../../native/frontendLog';
import { i18n } from '../../app/i18n/i18n';
import { trackError, trackTabOpened } from '../../app/analytics/usageAnalytics';
import { ScoreImportError } from '../../score/openingFlows';
import { storedArchiveForImport } from '../../score/scoreModel';
import type { RootStore } from '../../app/RootStore';
import { downloadCatalogTab } from './catalogApi';
import { loadCatalogConfig } from './catalogConfig';
import { catalogDownloadFileName, catalogTabPseudoPath } from './catalogNames';
import { DownloadFolderError, saveDownloadedTab } from './savedDownloads';

export interface CatalogTabMeta {
  title: string;
  artistName: string;
  format: string;
}

type CatalogRoot = Pick<RootStore, 'userSettings' | 'projectTabs' | 'toast' | 'library' | 'openLibraryFile'>;

async function endpoint() {
  const config = await loadCatalogConfig();
  if (!config.baseUrl) throw new Error(`The online catalog is not available: ${config.problem ?? 'no address'}`);
  return config;
}

/** Opens a local download when its file is still there, else the server's copy in a new tab. */
export async function openOnlineCatalogTab(root: CatalogRoot, id: string | number, displayName: string): Promise<void> {
  const pseudoPath = catalogTabPseudoPath(id);
  try {
    const record = root.userSettings.getCatalogDownload(id);
    if (record?.filePath) {
      try {
        if (await fs.exists(record.filePath)) {
          await root.openLibraryFile(record.filePath, displayName);
          await root.userSettings.recordLibraryFileOpened(pseudoPath);
          return;
        }
      } catch {
        // The server's copy is taken instead.
      }
    }
    const { buffer } = await downloadCatalogTab(await endpoint(), id);
    if (root.projectTabs.addBufferTab(buffer, displayName, undefined, await storedArchiveForImport(buffer))) {
      const reason = root.projectTabs.activeTab?.loadError;
      if (reason) throw new ScoreImportError(displayName, reason);
      trackTabOpened('library');
    }
    await root.userSettings.recordLibraryFileOpened(pseudoPath);
  } catch (e) {
    prodLog('online catalog open failed', String(id), e);
    root.toast.error(i18n.t('toast.error.openFailed'));
    trackError('file_open', 'library', e);
  }
}

/** Downloads a tab into the downloads folder once; nothing is written when any step fails. */
export async function downloadOnlineCatalogTab(root: CatalogRoot, id: string | number, meta: CatalogTabMeta): Promise<boolean> {
  if (root.userSettings.isCatalogTabDownloaded(id)) return false;
  try {
    const { buffer, filename } = await downloadCatalogTab(await endpoint(), id);
    const name = catalogDownloadFileName(filename, meta.title, meta.artistName, meta.format);
    const folder = await root.userSettings.resolveDownloadsDirectory();
    const filePath = await saveDownloadedTab(buffer, name, folder);
    await root.userSettings.recordCatalogDownload({
      id: String(id),
      title: meta.title,
      artistName: meta.artistName,
      format: meta.format,
      filePath,
      downloadedAt: new Date().toISOString(),
    });
    root.library.pulseDownloadedSubTab();
    root.toast.success(i18n.t('toast.success.fileImported'));
    return true;
  } catch (e) {
    prodLog('online catalog download failed', String(id), e);
    root.toast.error(
      e instanceof DownloadFolderError ? i18n.t('toast.error.downloadFolderFailed', { folder: e.folder }) : i18n.t('toast.error.downloadFailed'),
    );
    return false;
  }
}
