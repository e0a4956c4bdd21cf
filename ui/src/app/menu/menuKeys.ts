// The menu bar's keys: undo, redo, save and save as. Everything else passes on untouched.

export type MenuKeyAction = 'undo' | 'redo' | 'save' | 'saveAs';

export interface MenuKeyEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

/** A Mac by the browser's user-agent data, else by the older platform text. */
export function isMacPlatform(nav: { platform?: string; userAgentData?: { platform?: string } } = navigator as never): boolean {
  const platform = nav.userAgentData?.platform;
  if (typeof platform === 'string') return platform.toLowerCase().includes('mac');
  return (nav.platform ?? '').toLowerCase().includes('mac');
}

export function isUndoShortcut(e: MenuKeyEvent): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.code === 'KeyZ';
}

export function isRedoShortcut(e: MenuKeyEvent): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return false;
  return (e.code === 'KeyZ' && e.shiftKey) || (e.code === 'KeyY' && !e.shiftKey);
}

/** Typing in a field, or anything inside a dialog, keeps its keys. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  if (target.closest('[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]')) return true;
  return target.closest('[role="dialog"]') !== null;
}

export function menuKeyAction(e: MenuKeyEvent, mac: boolean): MenuKeyAction | null {
  if (isTypingTarget(e.target)) return null;
  if (isUndoShortcut(e)) return 'undo';
  if (isRedoShortcut(e)) return 'redo';
  if (!(mac ? e.metaKey : e.ctrlKey)) return null;
  // Alt is not looked at: Ctrl+Alt+S saves as Ctrl+S does.
  if (e.code === 'KeyS' || e.key.toLowerCase() === 's') return e.shiftKey ? 'saveAs' : 'save';
  return null;
}
