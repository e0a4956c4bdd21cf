import { isDesktop } from '/native/core.js';
import { dialog, fs } from '/native/plugins.js';
import { fileNameOfPath, parentDirectoryOf } from './paths';
import {
  IMAGE_ACCEPT_LIST,
  IMAGE_EXTENSIONS,
  IMAGE_FILTER_NAME,
  SAVE_EXTENSION,
  SAVE_FILTER_NAME,
  SAVE_MIME_TYPE,
  SCORE_ACCEPT_LIST,
  SCORE_EXTENSIONS,
  SCORE_FILTER_NAME,
  imageTypeOf,
} from './fileFormats';

export interface PickedScoreFile {
  file: File;
  buffer: Uint8Array;
  path?: string;
}

function exactCopy(bytes: Uint8Array): Uint8Array {
  return new Uint8Array(bytes);
}

export function readBlobAsBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error('FileReader error'));
    reader.readAsArrayBuffer(blob);
  });
}

// A temporary file input stands in for the desktop's dialogs in a plain browser.
function pickWithInput(accept: string, folders = false): Promise<FileList | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    if (accept) input.accept = accept;
    if (folders) {
      input.setAttribute('webkitdirectory', '');
      input.multiple = true;
    }
    input.style.display = 'none';
    input.addEventListener('change', () => resolve(input.files && input.files.length > 0 ? input.files : null));
    input.addEventListener('cancel', () => resolve(null));
    document.body.appendChild(input);
    input.click();
    input.remove();
  });
}

async function pickOnePath(filters: Array<{ name: string; extensions: string[] }>): Promise<string | undefined> {
  const chosen = await dialog.open({ multiple: false, filters });
  return typeof chosen === 'string' && chosen ? chosen : undefined;
}

export async function pickScoreFile(): Promise<PickedScoreFile | undefined> {
  try {
    if (isDesktop()) {
      const path = await pickOnePath([{ name: SCORE_FILTER_NAME, extensions: [...SCORE_EXTENSIONS] }]);
      if (!path) return undefined;
      const buffer = exactCopy(await fs.readFile(path));
      return { file: new File([buffer], fileNameOfPath(path)), buffer, path };
    }
    const files = await pickWithInput(SCORE_ACCEPT_LIST);
    const file = files?.[0];
    if (!file) return undefined;
    return { file, buffer: await readBlobAsBytes(file) };
  } catch {
    // A dismissed dialog and an unreadable file look the same to callers.
    return undefined;
  }
}

export async function pickImageFile(): Promise<File | undefined> {
  try {
    if (isDesktop()) {
      const path = await pickOnePath([{ name: IMAGE_FILTER_NAME, extensions: [...IMAGE_EXTENSIONS] }]);
      if (!path) return undefined;
      const bytes = exactCopy(await fs.readFile(path));
      const name = fileNameOfPath(path);
      return new File([bytes], name, { type: imageTypeOf(name) });
    }
    return (await pickWithInput(IMAGE_ACCEPT_LIST))?.[0] ?? undefined;
  } catch {
    return undefined;
  }
}

export async function pickDirectory(): Promise<string | undefined> {
  try {
    if (isDesktop()) {
      const chosen = await dialog.open({ directory: true, multiple: false });
      return typeof chosen === 'string' && chosen ? chosen : undefined;
    }
    const files = await pickWithInput('', true);
    const full = (files?.[0] as (File & { path?: string }) | undefined)?.path;
    return full ? parentDirectoryOf(full) : undefined;
  } catch {
    return undefined;
  }
}

export interface SaveFilter {
  name: string;
  extensions: string[];
}

const SCORE_SAVE_FILTERS: SaveFilter[] = [{ name: SAVE_FILTER_NAME, extensions: [SAVE_EXTENSION] }];

// `onDialogError` hears why the dialog itself failed; the caller still gets absent, as for a cancel.
export async function pickSavePath(
  defaultPath?: string,
  filters: SaveFilter[] = SCORE_SAVE_FILTERS,
  onDialogError?: (error: unknown) => void,
  { addExtension = false }: { addExtension?: boolean } = {},
): Promise<string | undefined> {
  if (!isDesktop()) return defaultPath;
  try {
    const chosen = await dialog.save(addExtension ? { defaultPath, filters, addExtension } : { defaultPath, filters });
    return typeof chosen === 'string' && chosen ? chosen : undefined;
  } catch (e) {
    onDialogError?.(e);
    return undefined;
  }
}

export function offerDownload(path: string, bytes: Uint8Array, type: string = SAVE_MIME_TYPE): void {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileNameOfPath(path);
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export async function writeScoreFile(path: string, bytes: Uint8Array): Promise<void> {
  // The desktop's file write replaces the target in one step (a temporary file in the same folder,
  // flushed, then renamed over it), so a failed write leaves the old score whole.
  if (isDesktop()) {
    await fs.writeFile(path, bytes);
    return;
  }
  offerDownload(path, bytes);
}

export type FileOperationResult = 'success' | 'failed' | 'cancelled';
// A save of a score with nothing in it (no tracks) writes nothing and says so.
export type SaveResult = FileOperationResult | 'nothingToSave';

export interface ToastSink {
  success(message: string): unknown;
  error(message: string): unknown;
  warning(message: string): unknown;
}

export const NOTHING_TO_SAVE_KEY = 'alphaTabControls.nothingToSave';

export function toastFileResult(
  toast: ToastSink,
  t: (key: string) => string,
  result: SaveResult,
  successKey: string,
  errorKey: string,
): void {
  if (result === 'success') toast.success(t(successKey));
  else if (result === 'failed') toast.error(t(errorKey));
  else if (result === 'nothingToSave') toast.warning(t(NOTHING_TO_SAVE_KEY));
}
