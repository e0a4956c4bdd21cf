// The few desktop services these modules need, kept behind one seam so the rest of the code does not
// care whether the page runs in the desktop application or a plain browser.
import { isDesktop } from '/native/core.js';
import { app } from '/native/plugins.js';
import { debugLog } from '../../native/frontendLog';

export { debugLog, isDesktop };

export function fetchDesktopVersion(): Promise<string> {
  return app.getVersion();
}
