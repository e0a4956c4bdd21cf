// How the exports name their files: the proposed name, the print title and the extension rule.
import { fileNameOfPath } from '../paths';

interface NamedScore {
  title?: string | null;
  artist?: string | null;
  album?: string | null;
  subTitle?: string | null;
}

const UNTITLED = 'Untitled';
export const DEFAULT_PRINT_TITLE = 'Print';

/** The source file's name without its last extension, else the trimmed title, else "Untitled". */
export function exportBaseName(score: NamedScore | null | undefined, sourcePath?: string): string {
  if (sourcePath) {
    const name = fileNameOfPath(sourcePath);
    const dot = name.lastIndexOf('.');
    const base = dot >= 0 && dot < name.length - 1 ? name.slice(0, dot) : name;
    if (base) return base;
  }
  const title = (score?.title ?? '').trim();
  return title || UNTITLED;
}

/** The path as it is when it ends in `extension` or one of `alternatives` (any case), else with `extension` added. */
export function ensureExtension(path: string, extension: string, alternatives: readonly string[] = []): string {
  const lower = path.toLowerCase();
  const dotted = (e: string) => (e.startsWith('.') ? e : `.${e}`).toLowerCase();
  if ([extension, ...alternatives].some((e) => lower.endsWith(dotted(e)))) return path;
  return `${path}${extension.startsWith('.') ? extension : `.${extension}`}`;
}

/** "title - artist", else the first of title, "artist - album", artist, album, subtitle that is set, else "Print". */
export function printTitleOf(score: NamedScore | null | undefined): string {
  const title = (score?.title ?? '').trim();
  const artist = (score?.artist ?? '').trim();
  const album = (score?.album ?? '').trim();
  const subTitle = (score?.subTitle ?? '').trim();
  if (title && artist) return `${title} - ${artist}`;
  if (title) return title;
  if (artist && album) return `${artist} - ${album}`;
  return artist || album || subTitle || DEFAULT_PRINT_TITLE;
}

// Characters no file system of ours takes in a name, and the control characters.
// eslint-disable-next-line no-control-regex
const UNSAFE_NAME_CHARACTERS = /[<>:"/\\|?*\u0000-\u001f]/g;

export function sanitizeExportFileName(name: string): string {
  return name.replace(UNSAFE_NAME_CHARACTERS, '_').trim() || UNTITLED;
}

export function midiDefaultFileName(score: NamedScore | null | undefined, sourcePath?: string): string {
  return `${exportBaseName(score, sourcePath)}.mid`;
}

export function pdfDefaultFileName(score: NamedScore | null | undefined, sourcePath?: string): string {
  const title = printTitleOf(score);
  const name = title === DEFAULT_PRINT_TITLE ? exportBaseName(score, sourcePath) : title;
  return `${sanitizeExportFileName(name)}.pdf`;
}
