// What autosave.json holds and how a stored value is read back. The file is written by this
// application, but it outlives builds and may be edited or cut short by a crash, so nothing in it
// is trusted: a draft missing a field it cannot do without is dropped, never guessed at.
import type { TabViewState, ViewportScroll } from '../../score/tabViewState';

export const AUTOSAVE_FILE = 'autosave.json';
export const AUTOSAVE_KEY = 'autosave';
export const AUTOSAVE_VERSION = 1;
/** The interval when the setting holds no usable number of minutes. */
export const FALLBACK_INTERVAL_MS = 30_000;

export interface AutosaveDraft {
  tabId: string;
  label: string;
  sourcePath: string | null;
  scoreJson: string;
  viewState: TabViewState | null;
  /** Milliseconds since the epoch. */
  savedAt: number;
  appBuild: number;
}

export interface AutosaveData {
  version: number;
  /** True from start-up until a normal quit: still true at start means the last run did not end well. */
  sessionOpen: boolean;
  drafts: Record<string, AutosaveDraft>;
}

export function emptyAutosaveData(): AutosaveData {
  return { version: AUTOSAVE_VERSION, sessionOpen: false, drafts: {} };
}

const isMap = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The build text ("0022") as a number; 0 when it is not a plain decimal number. */
export function buildNumberOf(text: string): number {
  return /^\d+$/.test(text.trim()) ? Number.parseInt(text.trim(), 10) : 0;
}

/** A draft's view state; the cursor is never taken back, a restored tab starts at its default place. */
export function readDraftViewState(value: unknown): TabViewState | null {
  if (!isMap(value)) return null;
  const state: TabViewState = {
    selectedTrackIndexes: Array.isArray(value.selectedTrackIndexes) ? value.selectedTrackIndexes.filter(isNumber) : [],
  };
  const scroll = value.viewportScroll;
  if (isMap(scroll) && isNumber(scroll.top) && isNumber(scroll.left)) {
    state.viewportScroll = { top: scroll.top, left: scroll.left } satisfies ViewportScroll;
  }
  if (isNumber(value.playbackTick)) state.playbackTick = value.playbackTick;
  return state;
}

/** One stored draft, or null when a field it needs is missing or of the wrong type. */
export function readDraft(key: string, value: unknown): AutosaveDraft | null {
  if (!isMap(value)) return null;
  const { label, scoreJson, savedAt, appBuild } = value;
  if (typeof label !== 'string' || typeof scoreJson !== 'string' || scoreJson === '') return null;
  if (!isNumber(savedAt) || !isNumber(appBuild)) return null;
  return {
    tabId: typeof value.tabId === 'string' ? value.tabId : key,
    label,
    sourcePath: typeof value.sourcePath === 'string' ? value.sourcePath : null,
    scoreJson,
    viewState: readDraftViewState(value.viewState),
    savedAt,
    appBuild,
  };
}

/** The stored record; anything that is not a map reads as a file with no run open and no drafts. */
export function readAutosaveData(value: unknown): AutosaveData {
  if (!isMap(value)) return emptyAutosaveData();
  const drafts: Record<string, AutosaveDraft> = {};
  if (isMap(value.drafts)) {
    for (const [key, stored] of Object.entries(value.drafts)) {
      const draft = readDraft(key, stored);
      if (draft) drafts[key] = draft;
    }
  }
  return {
    version: isNumber(value.version) ? value.version : AUTOSAVE_VERSION,
    sessionOpen: value.sessionOpen === true,
    drafts,
  };
}

/** The autosave interval for a setting in minutes. */
export function intervalMsOf(minutes: unknown): number {
  return isNumber(minutes) && minutes > 0 ? Math.round(minutes * 60_000) : FALLBACK_INTERVAL_MS;
}

export type DraftAgeText = { key: 'autosaveRecovery.justNow' | 'autosaveRecovery.oneMinuteAgo' } | { key: 'autosaveRecovery.minutesAgo'; count: number };

/** How long ago a draft was written, as the recovery list says it. */
export function draftAgeOf(savedAt: number, now: number): DraftAgeText {
  const minutes = Math.max(0, Math.round((now - savedAt) / 60_000));
  if (minutes === 0) return { key: 'autosaveRecovery.justNow' };
  if (minutes === 1) return { key: 'autosaveRecovery.oneMinuteAgo' };
  return { key: 'autosaveRecovery.minutesAgo', count: minutes };
}
