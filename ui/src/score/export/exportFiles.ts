// The file steps both exports share: the save dialog with the export's filter, the extension the
// file must carry, and the write (the desktop's file write, or a download in a plain browser).
import { isDesktop } from '/native/core.js';
import { dialog, fs } from '/native/plugins.js';
import { prodLog } from '../../native/frontendLog';
import { fileNameOfPath } from '../paths';
import { offerDownload, pickSavePath, type SaveFilter } from '../fileAccess';
import { ensureExtension } from './exportNames';

export interface ExportFormat {
  filter: SaveFilter;
  extension: string;
  alternatives: readonly string[];
}

export const MIDI_EXPORT: ExportFormat = { filter: { name: 'MIDI', extensions: ['mid', 'midi'] }, extension: '.mid', alternatives: ['.midi'] };
export const PDF_EXPORT: ExportFormat = { filter: { name: 'PDF', extensions: ['pdf'] }, extension: '.pdf', alternatives: [] };
export const MIDI_CONTENT_TYPE = 'audio/midi';

/** The path the user chose (absent when cancelled or the dialog failed); outside the desktop the default name. */
export function pickExportPath(defaultName: string, filters: SaveFilter[]): Promise<string | undefined> {
  return pickSavePath(defaultName, filters, (e) => prodLog('export save dialog failed', e));
}

async function fileExists(path: string): Promise<boolean> {
  try {
    await fs.stat(path);
    return true;
  } catch {
    // Nothing there (or nothing readable): the write itself reports a real problem.
    return false;
  }
}

/**
 * The path the export writes: the chosen one with the extension ensured. The save dialog asked
 * about replacing only the name the user typed; when the extension had to be added and a file of
 * that name exists, the user is asked here. Absent when the user says no.
 */
export async function resolveExportTarget(chosen: string, format: ExportFormat): Promise<string | undefined> {
  const path = ensureExtension(chosen, format.extension, format.alternatives);
  if (path === chosen || !isDesktop() || !(await fileExists(path))) return path;
  const replace = await dialog.confirm(`${fileNameOfPath(path)} already exists. Do you want to replace it?`, {
    title: 'Replace file',
    kind: 'warning',
    okLabel: 'Replace',
    cancelLabel: 'Cancel',
  });
  return replace === true ? path : undefined;
}

/** The desktop's file write (its failure reaches the caller), or a download named for the path. */
export async function writeExportFile(path: string, bytes: Uint8Array, contentType: string): Promise<void> {
  if (isDesktop()) {
    await fs.writeFile(path, bytes);
    return;
  }
  offerDownload(path, bytes, contentType);
}
