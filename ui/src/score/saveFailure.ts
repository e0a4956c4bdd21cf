import { fileNameOfPath } from './paths';

// Why a score could not be written, read from the error the desktop's file write gives: its text
// ends in the system's own words ("failed to write file /x/Riff.gp: No space left on device"), and
// a path the page may not write is refused before the write ("forbidden path: /x/Riff.gp").
export type SaveFailureReason = 'permissionDenied' | 'diskFull' | 'missingFolder' | 'notGpName' | 'unknown';

const REASON_TEXTS: Array<{ reason: SaveFailureReason; texts: string[] }> = [
  { reason: 'diskFull', texts: ['No space left on device', 'Disk quota exceeded', 'File too large'] },
  { reason: 'permissionDenied', texts: ['Permission denied', 'Operation not permitted', 'Read-only file system', 'forbidden path'] },
  { reason: 'missingFolder', texts: ['No such file or directory', 'Not a directory'] },
];

export interface SaveFailure {
  reason: SaveFailureReason;
  /** The path the save was for. */
  path: string;
  /** The error's own text, for the log. */
  detail: string;
  /** True for Save writing over the tab's own file, after which Save As is offered. */
  inPlace: boolean;
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

export function saveFailureReasonOf(error: unknown): SaveFailureReason {
  const text = errorText(error).toLowerCase();
  return REASON_TEXTS.find((entry) => entry.texts.some((t) => text.includes(t.toLowerCase())))?.reason ?? 'unknown';
}

export const SAVE_FAILURE_KEYS: Record<SaveFailureReason, string> = {
  permissionDenied: 'toast.error.saveFailedBecause.permissionDenied',
  diskFull: 'toast.error.saveFailedBecause.diskFull',
  missingFolder: 'toast.error.saveFailedBecause.missingFolder',
  notGpName: 'toast.error.saveFailedBecause.notGpName',
  unknown: 'toast.error.saveFailedBecause.unknown',
};

export const SAVE_ELSEWHERE_KEY = 'toast.error.saveFailedBecause.chooseAnotherPlace';

type Translate = (key: string, values?: Record<string, string>) => string;

/** What the user is told: the file, the reason, and for a failed Save that Save As comes next. */
export function saveFailureMessage(t: Translate, failure: SaveFailure): string {
  const values = { name: fileNameOfPath(failure.path) || failure.path, detail: failure.detail };
  const message = t(SAVE_FAILURE_KEYS[failure.reason], values);
  return failure.inPlace ? `${message} ${t(SAVE_ELSEWHERE_KEY, values)}` : message;
}
