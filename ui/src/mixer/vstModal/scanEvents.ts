// What a plug-in scan's desktop events carry, and the one filter both scans (the dialog's and the
// start-up rescan) apply to them: events of their own job only, found plug-ins with a format and
// an identifier, each identity once.
import { fileNameOfPath, normalizePathSeparators } from '../../score/paths';
import { scannedExtras } from '../../settings/audioConfigModel';
import { pluginIdentityKey } from '../../settings/pluginIdentity';

export const scanEndEvents = ['scan_finished', 'scan_failed', 'scan_cancelled'] as const;
export type ScanEndEvent = (typeof scanEndEvents)[number];
export const scanEventNames = ['plugin_found', ...scanEndEvents] as const;
export type ScanEventName = (typeof scanEventNames)[number];

export interface FoundPlugin {
  format?: unknown;
  identifier?: unknown;
  path?: unknown;
  name?: unknown;
  vendor?: unknown;
  subCategories?: unknown;
}

/** A found plug-in as the lists and the stored scan results keep it. */
export interface ScannedPlugin {
  format: string;
  identifier: string;
  name: string;
  path: string;
  vendor?: string;
  subCategories?: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const moduleSuffix = /\.(dll|vst3|vst|exe)$/i;

/** The file name of a module path without its module extension. */
export function moduleNameOfPath(path: string): string {
  return fileNameOfPath(path).replace(moduleSuffix, '');
}

/** True when the event payload names the job (events without a job id belong to none). */
export function isEventOfJob(payload: unknown, jobId: unknown): boolean {
  if (typeof payload !== 'object' || payload === null) return false;
  const id = (payload as { job_id?: unknown }).job_id;
  return id !== undefined && id !== null && id === jobId;
}

/** The plug-in inside a `plugin_found` event. */
export function foundPluginOf(payload: unknown): FoundPlugin | null {
  const inner = (payload as { payload?: unknown } | null)?.payload;
  return typeof inner === 'object' && inner !== null ? (inner as FoundPlugin) : null;
}

/**
 * The found plug-in as a list record, or null when it has no format, a blank identifier or an
 * identity already in `seen` (which then grows by it).
 */
export function acceptFoundPlugin(seen: Set<string>, found: FoundPlugin | null | undefined): ScannedPlugin | null {
  const format = text(found?.format).trim();
  const identifier = text(found?.identifier);
  if (format === '' || identifier.trim() === '') return null;
  const path = normalizePathSeparators(text(found?.path));
  const key = pluginIdentityKey({ format, identifier, path });
  if (seen.has(key)) return null;
  seen.add(key);
  const name = text(found?.name).trim() || moduleNameOfPath(path) || identifier;
  return { format, identifier, name, path, ...scannedExtras(found ?? {}) };
}
