// What the update feed entry says about the offered build and its news.

/** The build number as the application writes its own: digits padded to four, other text kept. */
export function normalizeBuild(value: unknown): string | null {
  let text: string;
  if (typeof value === 'string') {
    text = value.trim();
    if (text === '') return null;
  } else if (typeof value === 'number' && Number.isFinite(value) && value >= 0) {
    text = String(Math.trunc(value));
  } else {
    return null;
  }
  return /^\d+$/.test(text) ? text.padStart(4, '0') : text;
}

const BULLET = /^[•\-*]\s*/;

/** The feature lines: the feed's `features` list when it has one, else the notes split into lines. */
export function featureLines(raw: Record<string, unknown>, notes: string | null): string[] {
  if (Array.isArray(raw.features)) {
    return raw.features.filter((f): f is string => typeof f === 'string' && f.trim() !== '').map((f) => f.trim());
  }
  const text = notes ?? (typeof raw.notes === 'string' ? raw.notes : null);
  if (!text) return [];
  return text
    .split(/\r?\n/)
    .map((line) => line.replace(BULLET, '').trim())
    .filter((line) => line !== '');
}
