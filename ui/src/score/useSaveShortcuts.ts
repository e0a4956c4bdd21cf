import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { saveActiveTab, saveActiveTabAs } from './saveFlows';
import { toastFileResult, type ToastSink } from './fileAccess';
import type { ProjectTabsStore } from './ProjectTabsStore';
import type { ScoreUserSettings } from './shellSeams';

export const SAVED_KEY = 'toast.success.fileSaved';
export const SAVE_FAILED_KEY = 'toast.error.saveFailed';

// Ctrl+S (Cmd+S on macOS) saves the active tab, Ctrl+Shift+S saves it under a new name; the result
// is shown as a toast. One save at a time: a held key does not stack dialogs or writes.
export function useSaveShortcuts(tabs: ProjectTabsStore, userSettings: ScoreUserSettings, toast: ToastSink, enabled = true): void {
  const { t } = useTranslation();
  useEffect(() => {
    if (!enabled) return undefined;
    let saving = false;
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== 's') return;
      e.preventDefault();
      const api = tabs.tabApi;
      if (!api || !tabs.activeTab || saving) return;
      saving = true;
      const flow = e.shiftKey ? saveActiveTabAs : saveActiveTab;
      void flow(api, tabs, userSettings)
        .then((result) => toastFileResult(toast, t, result, SAVED_KEY, SAVE_FAILED_KEY))
        .finally(() => {
          saving = false;
        });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [tabs, userSettings, toast, t, enabled]);
}
