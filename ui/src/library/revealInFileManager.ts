import { isDesktop } from '/native/core.js';
import { prodLog } from '../native/frontendLog';
import { revealItemsInFolder } from '../native/opener';

/** True when the file manager was asked to show the file. */
export async function revealInFileManager(path: string): Promise<boolean> {
  const target = path.trim();
  if (target === '' || !isDesktop()) return false;
  try {
    await revealItemsInFolder(target);
    return true;
  } catch (e) {
    prodLog('reveal in file manager failed', target, e);
    return false;
  }
}
