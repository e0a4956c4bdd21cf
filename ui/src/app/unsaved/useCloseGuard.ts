import { useEffect } from 'react';
import { isDesktop } from '/native/core.js';
import { AppWindow } from '/native/window.js';

export interface CloseGuardRoot {
  readonly unsavedChanges: {
    readonly hasAnyDirtyTab: boolean;
    readonly shouldConfirmUnsavedClose: boolean;
    readonly bypassCloseGuard: boolean;
    requestQuitApp(): void;
    closeOtherWindows(): Promise<void>;
  };
  readonly autosave: { onGracefulQuit(): Promise<void> };
}

/**
 * The main window's own close button and the page's unload go through the unsaved-changes
 * question; a close that is let through ends the autosave run and closes the other windows first.
 */
export function useCloseGuard(root: CloseGuardRoot, enabled = true): void {
  useEffect(() => {
    if (!enabled) return undefined;
    const { unsavedChanges, autosave } = root;
    const mustAsk = () => unsavedChanges.hasAnyDirtyTab && unsavedChanges.shouldConfirmUnsavedClose;

    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!mustAsk()) return;
      // The web view asks the user itself whether to leave the page.
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);

    let stopped = false;
    let unlisten: (() => void) | undefined;
    if (isDesktop()) {
      void AppWindow.current()
        .onCloseRequested(async (event) => {
          if (mustAsk() && !unsavedChanges.bypassCloseGuard) {
            event.preventDefault();
            unsavedChanges.requestQuitApp();
            return;
          }
          await autosave.onGracefulQuit();
          await unsavedChanges.closeOtherWindows();
        })
        .then((stop) => {
          if (stopped) stop();
          else unlisten = stop;
        })
        .catch(() => undefined);
    }
    return () => {
      stopped = true;
      window.removeEventListener('beforeunload', onBeforeUnload);
      unlisten?.();
    };
  }, [root, enabled]);
}
