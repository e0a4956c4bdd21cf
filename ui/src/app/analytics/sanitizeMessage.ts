// Error texts leave the machine without the user's paths or addresses.

const MAX_LENGTH = 80;

// Applied in order: each later pattern sees the placeholders of the earlier ones.
const REPLACEMENTS: ReadonlyArray<[RegExp, string | ((...groups: string[]) => string)]> = [
  [/file:\/\/\/?\S*/gi, '[path]'],
  [/\b(https?:\/\/[^/\s]+)\/\S*/gi, (_whole, origin) => `${origin}/[path]`],
  [/\\\\\S+/g, '[path]'],
  [/\b[A-Za-z]:[\\/]\S*/g, '[path]'],
  [/~[\\/]\S*/g, '[path]'],
  [/(^|[^\w:/])\/[^/\s]+\/\S*/g, (_whole, before) => `${before}[path]`],
  [/[\w.+-]+@[\w-]+(\.[\w-]+)+/g, '[email]'],
];

function messageOf(error: unknown): string {
  if (error === null || error === undefined) return 'unknown';
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message;
  return String(error);
}

export function sanitizeErrorMessage(error: unknown): string {
  let text = messageOf(error);
  for (const [pattern, replacement] of REPLACEMENTS) {
    text = text.replace(pattern, replacement as (substring: string, ...args: string[]) => string);
  }
  return text.slice(0, MAX_LENGTH);
}
