// The framework's opener facility as the pages use it.
import { invoke, isDesktop } from '/native/core.js';
import { opener } from '/native/plugins.js';

export async function openExternalUrl(url: string): Promise<void> {
  if (isDesktop()) {
    await opener.openUrl(url);
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}

export async function openPathExternally(path: string): Promise<void> {
  await invoke('opener:open_path', { path });
}

/** Shows one path, or each of several, selected in the system file manager. */
export async function revealItemsInFolder(paths: string | string[]): Promise<void> {
  const list = Array.isArray(paths) ? paths : [paths];
  for (const item of list) await opener.revealItemInDir(item);
}
