// Export PDF: the score laid out a second time in a print window of its own, by a second alphaTab
// instance on an A4-wide root in light colours, then printed to the chosen file by the desktop.
import * as alphaTab from '@coderline/alphatab';
import { invoke, isDesktop } from '/native/core.js';
import { prodLog } from '../../native/frontendLog';
import { setAlphaTabColors } from '../alphaTabSettings';
import type { FileOperationResult } from '../fileAccess';
import { pdfDefaultFileName, printTitleOf } from './exportNames';
import { PDF_EXPORT, pickExportPath, resolveExportTarget } from './exportFiles';
import { loadPrintFontSources, type PrintFontSources } from './printFonts';
import { closeQuietly, desktopWindowLayer, openPrintHost, type PrintWindowLayer } from './printHost';
import { preparePrintDocument } from './printDocument';
import { sharePrintFontFaces } from './printFontFace';

// A4 at 96 dpi: portrait for page-wise layouts, landscape for the one long horizontal system.
export const PRINT_PAGE_WIDTH_PX = 794;
export const PRINT_HORIZONTAL_WIDTH_PX = 1123;
export const PRINT_SCALE = 0.8;
export const PRINT_STRETCH_FORCE = 0.8;
// A layout that has not finished by then never will; the export gives up and frees its window.
export const PRINT_RENDER_LIMIT_MS = 60_000;
export const PRINT_RENDER_TIMEOUT_MESSAGE = 'Timed out while rendering the print layout';

export interface PdfExportSource {
  score: alphaTab.model.Score | null;
  settings: alphaTab.Settings;
  tracks: alphaTab.model.Track[];
}

/** The part of the print instance the flow drives. */
export interface PrintInstance {
  postRenderFinished: { on(handler: () => void): unknown };
  renderTracks(tracks: alphaTab.model.Track[]): void;
  destroy(): void;
}

export interface PrintPdfArgs {
  path: string;
  title: string;
  windowLabel: string;
}

export interface PrintServices {
  windows: PrintWindowLayer;
  loadFonts(): Promise<PrintFontSources>;
  createInstance(root: HTMLElement, settings: alphaTab.Settings): PrintInstance;
  nextFrame(): Promise<void>;
  printToPdf(args: PrintPdfArgs): Promise<void>;
}

export const desktopPrintServices: PrintServices = {
  windows: desktopWindowLayer,
  loadFonts: loadPrintFontSources,
  createInstance: (root, settings) => {
    const instance = new alphaTab.AlphaTabApi(root, settings);
    sharePrintFontFaces(root.ownerDocument);
    return instance;
  },
  nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
  // This command completes with no value or fails with a text: no result envelope to unwrap.
  printToPdf: async (args) => {
    await invoke('save_alphatab_print_pdf', { ...args });
  },
};

export function printPageWidth(settings: alphaTab.Settings): number {
  return settings.display.layoutMode === alphaTab.LayoutMode.Horizontal ? PRINT_HORIZONTAL_WIDTH_PX : PRINT_PAGE_WIDTH_PX;
}

/** The view's settings for a still, light, synchronous layout with the print fonts. */
export function printSettingsFrom(viewSettings: alphaTab.Settings, fonts: PrintFontSources): alphaTab.Settings {
  const settings = alphaTab.model.JsonConverter.jsObjectToSettings(alphaTab.model.JsonConverter.settingsToJsObject(viewSettings));
  const { core, player, display } = settings;
  core.enableLazyLoading = false;
  core.useWorkers = false;
  core.file = null;
  core.tracks = null;
  core.fontDirectory = null;
  core.smuflFontSources = new Map(fonts);
  player.enableCursor = false;
  player.playerMode = alphaTab.PlayerMode.Disabled;
  player.enableElementHighlighting = false;
  player.enableUserInteraction = false;
  player.soundFont = null;
  display.scale = PRINT_SCALE;
  display.stretchForce = PRINT_STRETCH_FORCE;
  setAlphaTabColors(settings, 'light');
  return settings;
}

async function documentFontsReady(doc: Document): Promise<void> {
  const fonts = (doc as Document & { fonts?: { ready?: Promise<unknown> } }).fonts;
  if (fonts?.ready) await fonts.ready;
}

// The first finished layout counts: fonts, two frames so it is painted, then the print itself.
function layOutAndPrint(
  instance: PrintInstance,
  doc: Document,
  source: PdfExportSource,
  args: PrintPdfArgs,
  services: PrintServices,
): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    let settled = false;
    let laidOut = false;
    const finish = (error?: unknown) => {
      if (settled) return;
      settled = true;
      clearTimeout(limit);
      if (error === undefined) resolve();
      else reject(error);
    };
    const limit = setTimeout(() => finish(new Error(PRINT_RENDER_TIMEOUT_MESSAGE)), PRINT_RENDER_LIMIT_MS);
    instance.postRenderFinished.on(() => {
      if (laidOut || settled) return;
      laidOut = true;
      clearTimeout(limit);
      void (async () => {
        await documentFontsReady(doc);
        await services.nextFrame();
        await services.nextFrame();
        doc.title = args.title;
        await services.printToPdf(args);
      })().then(() => finish(), (e: unknown) => finish(e ?? new Error('Printing failed')));
    });
    try {
      instance.renderTracks(source.tracks);
    } catch (e) {
      finish(e ?? new Error('Rendering failed'));
    }
  });
}

/** Lays the score out in a print window and has the desktop print it to `path`; fails with the reason. */
export async function renderScoreToPdf(
  source: PdfExportSource,
  path: string,
  services: PrintServices = desktopPrintServices,
): Promise<void> {
  const score = source.score;
  if (!score) throw new Error('No score to export');
  const title = printTitleOf(score);
  const width = printPageWidth(source.settings);
  const fonts = await services.loadFonts();
  const { hostWindow, windowLabel } = await openPrintHost(services.windows);
  let instance: PrintInstance | undefined;
  try {
    const root = preparePrintDocument(hostWindow.document, title, width);
    instance = services.createInstance(root, printSettingsFrom(source.settings, fonts));
    await layOutAndPrint(instance, hostWindow.document, source, { path, title, windowLabel }, services);
  } finally {
    try {
      instance?.destroy();
    } catch {
      // The window goes anyway.
    }
    closeQuietly(hostWindow);
  }
}

export async function exportPdf(
  source: PdfExportSource | undefined,
  sourcePath?: string,
  services: PrintServices = desktopPrintServices,
): Promise<FileOperationResult> {
  if (!source?.score) return 'failed';
  try {
    const chosen = await pickExportPath(pdfDefaultFileName(source.score, sourcePath), [PDF_EXPORT.filter]);
    if (!chosen) return 'cancelled';
    if (!isDesktop()) throw new Error('PDF export requires the desktop app');
    const target = await resolveExportTarget(chosen, PDF_EXPORT);
    if (!target) return 'cancelled';
    await renderScoreToPdf(source, target, services);
    return 'success';
  } catch (e) {
    prodLog('export pdf failed', e);
    return 'failed';
  }
}
