// What the user is told when a start meant for the engine plays in the page instead: the engine
// cannot be started, or it refused a track's schedule. Each is logged every time; the user hears
// of the engine's start failure once, and of a refused schedule once per reason.
import { prodLog } from '../../native/frontendLog';

export type EngineProblemKind = 'unavailable' | 'schedule';
export type EngineProblemNotice = (kind: EngineProblemKind, reason: string) => void;

let notice: EngineProblemNotice | null = null;
const told = new Set<string>();

/** The main window's root store shows the notices (error toasts); without one they are only logged. */
export function attachEngineProblemNotice(next: EngineProblemNotice | null): void {
  notice = next;
}

export function reportEngineProblem(kind: EngineProblemKind, reason: string): void {
  prodLog(kind === 'unavailable' ? '[enginePlayback] the engine cannot start, the page plays' : '[enginePlayback] the engine refused a schedule, the page plays', reason);
  const key = kind === 'unavailable' ? kind : `${kind}:${reason}`;
  if (told.has(key)) return;
  told.add(key);
  notice?.(kind, reason);
}

/** The desktop's answer when the engine program is missing or cannot be started. */
export function isEngineUnavailable(error: unknown): boolean {
  return error instanceof Error && (error as Error & { i18nKey?: unknown }).i18nKey === 'error.audio.engine.unavailable';
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function forgetEngineProblemsForTests(): void {
  told.clear();
}
