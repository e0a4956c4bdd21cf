// The tempo field's text rules: whole beats per minute from 1 to 999.
export const MIN_TEMPO_BPM = 1;
export const MAX_TEMPO_BPM = 999;

/** Whether the text may stand in the field while typing: empty, or 1 to 3 digits worth 1..999. */
export function parseTempoInput(text: string): boolean {
  if (text === '') return true;
  if (!/^\d{1,3}$/.test(text)) return false;
  const value = Number(text);
  return value >= MIN_TEMPO_BPM && value <= MAX_TEMPO_BPM;
}

export function clampTempo(value: number): number {
  return Math.min(MAX_TEMPO_BPM, Math.max(MIN_TEMPO_BPM, Math.round(value)));
}

/** The tempo a committed field text stands for, or null when the field must show the store's tempo again. */
export function committedTempo(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? clampTempo(value) : null;
}
