// Showing files in the system's file manager.
import { opener } from '/native/plugins.js';

/** Asks the file manager to show the folder with the item selected. */
export function revealItemsInFolder(path: string): Promise<void> {
  return opener.revealItemInDir(path);
}
