// What the menu bar's keys leave alone, and the platform that decides which key is the command key.
export { isRedoShortcut, isUndoShortcut } from './shortcuts';

/** A Mac by the browser's user-agent data, else by the older platform text. */
export function isMacPlatform(nav: { platform?: string; userAgentData?: { platform?: string } } = navigator as never): boolean {
  const platform = nav.userAgentData?.platform;
  if (typeof platform === 'string') return platform.toLowerCase().includes('mac');
  return (nav.platform ?? '').toLowerCase().includes('mac');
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
