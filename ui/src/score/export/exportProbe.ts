// What end-to-end runs drive of the exports in the real web view, beside the menu: the print flow
// of the active tab's score to a path (so that two prints can start back to back, which two save
// dialogs one after the other cannot do), and the print fonts as the page loads them.
import type { ProjectTabsStore } from '../ProjectTabsStore';
import { loadPrintFontSources } from './printFonts';
import { renderScoreToPdf } from './pdfExport';

export interface ExportProbe {
  printActiveScore(path: string): Promise<null>;
  printFonts(): Promise<Array<{ format: number; head: string; length: number }>>;
}

declare global {
  interface Window {
    velmorExports?: ExportProbe;
  }
}

export function installExportProbe(tabs: ProjectTabsStore): void {
  window.velmorExports = {
    async printActiveScore(path) {
      const api = tabs.tabApi;
      if (!api) throw new Error('No score to export');
      await renderScoreToPdf(api, path);
      return null;
    },
    async printFonts() {
      const sources = await loadPrintFontSources();
      return [...sources.entries()].map(([format, url]) => ({ format, head: url.slice(0, url.indexOf(',') + 1), length: url.length }));
    },
  };
}
