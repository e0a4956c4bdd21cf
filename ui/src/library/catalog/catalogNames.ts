// How catalog tabs are named on screen and on disk.

export const CATALOG_PSEUDO_SCHEME = 'velmor-online://';

/** The key under which openings of a catalog tab are recorded beside real file paths. */
export function catalogTabPseudoPath(id: string | number): string {
  return `${CATALOG_PSEUDO_SCHEME}${String(id)}`;
}

export function catalogTabDisplayName(title: string | null | undefined, artistName: string | null | undefined): string {
  const name = (title ?? '').trim() || 'Tab';
  const artist = (artistName ?? '').trim();
  return artist ? `${artist} - ${name}` : name;
}

export function catalogBadge(format: string | null | undefined): string {
  const text = (format ?? '').trim();
  if (text === '') return '?';
  return text.length > 4 ? text.slice(0, 4) : text;
}

export function artistNameOf(artist: { name?: string | null } | null | undefined): string {
  return typeof artist?.name === 'string' ? artist.name.trim() : '';
}

// eslint-disable-next-line no-control-regex
const UNSAFE_IN_FILE_NAME = /[<>:"/\\|?*\u0000-\u001f]/g;

export function sanitizeFileName(text: string): string {
  const cleaned = text.replace(UNSAFE_IN_FILE_NAME, '_').replace(/\s+/g, ' ').trim();
  return cleaned === '' ? 'tab' : cleaned;
}

/** Extensions a downloaded tab may keep: the formats the score loader opens. */
export const SCORE_EXTENSIONS = ['gp', 'gp3', 'gp4', 'gp5', 'gpx', 'musicxml', 'mxml', 'xml', 'capx'] as const;

/** Longest file name, in UTF-8 bytes, the common file systems take. */
export const MAX_FILE_NAME_BYTES = 255;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** Splits at the last dot; a leading dot or none gives an empty extension. */
export function splitExtension(name: string): { base: string; ext: string } {
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? { base: name, ext: '' } : { base: name.slice(0, dot), ext: name.slice(dot) };
}

/** Shortens the base (never the extension or the suffix) until the whole name fits the limit. */
export function fitFileName(base: string, suffix: string, ext: string): string {
  let chars = Array.from(base);
  while (chars.length > 1 && utf8Length(chars.join('') + suffix + ext) > MAX_FILE_NAME_BYTES) chars = chars.slice(0, -1);
  return chars.join('').trimEnd() + suffix + ext;
}

function withScoreExtension(name: string): string {
  const { base, ext } = splitExtension(name);
  const known = (SCORE_EXTENSIONS as readonly string[]).includes(ext.slice(1).toLowerCase());
  return known ? fitFileName(base, '', ext) : fitFileName(name, '', '.gp');
}

// A name of dots and blanks alone would be a folder reference or nothing at all.
const isMeaningless = (name: string) => /^[.\s]*$/.test(name);

/**
 * The file name of a download: the server's name without any folder part when it gives one,
 * else the display name and the format; always ending in a score extension and short enough
 * for the file system.
 */
export function catalogDownloadFileName(serverName: string | null | undefined, title: string, artistName: string, format: string): string {
  if (serverName && serverName.trim() !== '') {
    const cut = Math.max(serverName.lastIndexOf('/'), serverName.lastIndexOf('\\'));
    const leaf = serverName.slice(cut + 1).trim();
    if (leaf !== '' && !isMeaningless(leaf)) return withScoreExtension(sanitizeFileName(leaf));
  }
  const extension = format.trim().replace(/^\./, '').trim() || 'gp';
  return withScoreExtension(sanitizeFileName(`${catalogTabDisplayName(title, artistName)}.${extension}`));
}
