// Opening addresses outside the page: the system's handler inside the desktop application, a new
// browsing context in a plain browser.
import { isDesktop } from '/native/core.js';
import { opener } from '/native/plugins.js';

/** Opens a web address with the system's default handler; a failure of the opener reaches the caller. */
export async function openExternalUrl(url: string): Promise<void> {
  if (isDesktop()) {
    await opener.openUrl(url);
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
