// Writing a downloaded tab into the downloads folder without overwriting anything there.
import { isDesktop } from '/native/core.js';
import { fs, path as nativePath } from '/native/plugins.js';
import { fitFileName, splitExtension } from './catalogNames';

export interface DownloadFiles {
  exists(path: string): Promise<boolean>;
  join(folder: string, name: string): Promise<string>;
}

const frameworkFiles: DownloadFiles = {
  exists: (p) => fs.exists(p),
  join: (folder, name) => nativePath.join(folder, name),
};

/** The folder joined with the name, else with "<base> (n)<ext>" for the first n that is free. */
export async function uniqueFilePath(folder: string, name: string, files: DownloadFiles = frameworkFiles): Promise<string> {
  const first = await files.join(folder, name);
  if (!(await files.exists(first))) return first;
  const { base, ext } = splitExtension(name);
  for (let n = 1; ; n++) {
    const candidate = await files.join(folder, fitFileName(base, ` (${n})`, ext));
    if (!(await files.exists(candidate))) return candidate;
  }
}

function handToBrowser(bytes: ArrayBuffer, name: string): string {
  const url = URL.createObjectURL(new Blob([bytes]));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
  return `browser-download://${name}`;
}

/** A downloads folder that is not there and could not be made; the download fails with it. */
export class DownloadFolderError extends Error {
  constructor(
    readonly folder: string,
    readonly reason: unknown,
  ) {
    super(`cannot create the downloads folder ${folder}: ${reason instanceof Error ? reason.message : String(reason)}`);
    this.name = 'DownloadFolderError';
  }
}

export async function saveDownloadedTab(bytes: ArrayBuffer, name: string, folder: string): Promise<string> {
  if (!isDesktop()) return handToBrowser(bytes, name);
  const system = await nativePath.downloadDir();
  const chosen = folder.trim() === system ? '' : folder.trim();
  let target = chosen;
  if (chosen === '') {
    // The system's folder is made by the desktop (0700) when it is missing: the page's file scope
    // holds what is below it, not the folder itself.
    target = await nativePath.ensureDownloadDir().catch((e: unknown) => {
      throw new DownloadFolderError(system, e);
    });
  }
  // A chosen folder the scope lets the page see into but not create (it exists) is refused here;
  // only when the write fails too was the create the reason.
  let createFailure: unknown = null;
  if (chosen !== '') await fs.mkdir(target, { recursive: true }).catch((e: unknown) => (createFailure = e));
  try {
    const path = await uniqueFilePath(target, name);
    await fs.writeFile(path, new Uint8Array(bytes));
    return path;
  } catch (e) {
    if (createFailure !== null) throw new DownloadFolderError(target, createFailure);
    throw e;
  }
}
