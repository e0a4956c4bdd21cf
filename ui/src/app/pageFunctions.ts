// Pure functions of the page that end-to-end runs call inside the desktop's web view with the same
// case tables as their unit tests, so that behaviour that only Node has cannot hide behind a green
// unit test (URL parsing of our own scheme once did).
import { scorePathFromLaunchArgument } from '../score/launchPaths';
import {
  baseNameOfPath,
  extensionOf,
  fileNameOfPath,
  isGpPath,
  isGuitarProFileName,
  normalizePathSeparators,
  parentDirectoryOf,
  pathsEqual,
  withGpExtension,
} from '../score/paths';
import { readStoredUserSettings } from '../settings/userSettingsModel';
import { ensureExtension, exportBaseName, midiDefaultFileName, pdfDefaultFileName, printTitleOf, sanitizeExportFileName } from '../score/export/exportNames';
import { normalizePluginList } from '../settings/pluginIdentity';
import { filterPluginRows, pluginRowSources } from '../mixer/vstModal/displayedPlugins';
import { buildDiagnosticsArchive } from './bugReport/diagnosticsArchive';

export const pageFunctions = {
  scorePathFromLaunchArgument,
  fileNameOfPath,
  baseNameOfPath,
  extensionOf,
  parentDirectoryOf,
  withGpExtension,
  isGuitarProFileName,
  isGpPath,
  pathsEqual,
  normalizePathSeparators,
  readStoredUserSettings,
  exportBaseName,
  ensureExtension,
  printTitleOf,
  sanitizeExportFileName,
  midiDefaultFileName,
  pdfDefaultFileName,
  normalizePluginList,
  pluginRowSources,
  filterPluginRows,
  buildDiagnosticsArchive,
};

declare global {
  interface Window {
    velmorPageFunctions?: typeof pageFunctions;
  }
}

export function installPageFunctions(): void {
  window.velmorPageFunctions = pageFunctions;
}
