// The shortcuts the menus show beside their items: the text of each and the key presses it stands
// for, side by side, so that a shortcut the menus show is a key that the menu bar answers.

export interface ShortcutKeyEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

type Matcher = (e: ShortcutKeyEvent, mac: boolean) => boolean;

const command = (e: ShortcutKeyEvent, mac: boolean) => (mac ? e.metaKey : e.ctrlKey);

// A letter by the character the layout gives the key, so that Ctrl+S saves on a layout that puts
// S elsewhere; by its place only on a layout without Latin letters.
const isLetter = (e: ShortcutKeyEvent, letter: string) =>
  /^[a-z]$/i.test(e.key) ? e.key.toLowerCase() === letter : e.code === `Key${letter.toUpperCase()}`;

// The command key with `test` and neither Alt nor Shift.
const commandKey = (test: (e: ShortcutKeyEvent) => boolean): Matcher => (e, mac) => command(e, mac) && !e.altKey && !e.shiftKey && test(e);
const commandLetter = (letter: string) => commandKey((e) => isLetter(e, letter));
const commandSign = (sign: string, code: string) => commandKey((e) => e.key === sign || e.code === code);

/** Ctrl or Meta on every platform with Z, no Alt, no Shift. */
export function isUndoShortcut(e: ShortcutKeyEvent): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.code === 'KeyZ';
}

/** Ctrl or Meta, no Alt, with Shift+Z or with Y alone. */
export function isRedoShortcut(e: ShortcutKeyEvent): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return false;
  return (e.code === 'KeyZ' && e.shiftKey) || (e.code === 'KeyY' && !e.shiftKey);
}

const shortcuts = {
  cmdN: { label: 'Ctrl + N', mac: '⌘ N', matches: commandLetter('n') },
  cmdO: { label: 'Ctrl + O', mac: '⌘ O', matches: commandLetter('o') },
  cmdW: { label: 'Ctrl + W', mac: '⌘ W', matches: commandLetter('w') },
  // Alt is not looked at: Ctrl+Alt+S saves as Ctrl+S does.
  cmdS: { label: 'Ctrl + S', mac: '⌘ S', matches: ((e, mac) => command(e, mac) && !e.shiftKey && isLetter(e, 's')) as Matcher },
  shiftCmdS: { label: 'Ctrl + Shift + S', mac: '⇧ ⌘ S', matches: ((e, mac) => command(e, mac) && e.shiftKey && isLetter(e, 's')) as Matcher },
  cmdZ: { label: 'Ctrl + Z', mac: '⌘ Z', matches: isUndoShortcut as Matcher },
  cmdShiftZ: { label: 'Ctrl + Shift + Z', mac: '⌘ ⇧ Z', matches: isRedoShortcut as Matcher },
  cmdX: { label: 'Ctrl + X', mac: '⌘ X', matches: commandLetter('x') },
  cmdC: { label: 'Ctrl + C', mac: '⌘ C', matches: commandLetter('c') },
  cmdV: { label: 'Ctrl + V', mac: '⌘ V', matches: commandLetter('v') },
  cmdComma: { label: 'Ctrl + ,', mac: '⌘ ,', matches: commandSign(',', 'Comma') },
  cmdPlus: { label: 'Ctrl + ]', mac: '⌘ ]', matches: commandSign(']', 'BracketRight') },
  cmdMinus: { label: 'Ctrl + [', mac: '⌘ [', matches: commandSign('[', 'BracketLeft') },
  cmd0: { label: 'Ctrl + \\', mac: '⌘ \\', matches: commandSign('\\', 'Backslash') },
  // A window manager closes the window on Alt+F4 before the page sees the key, and the close asks
  // the same question; without one the page answers the key itself.
  altF4: { label: 'Alt + F4', mac: 'Alt + F4', matches: ((e) => e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && e.key === 'F4') as Matcher },
} satisfies Record<string, { label: string; mac: string; matches: Matcher }>;

export type ShortcutId = keyof typeof shortcuts;

export function shortcutLabel(id: ShortcutId, mac: boolean): string {
  return mac ? shortcuts[id].mac : shortcuts[id].label;
}

export function shortcutMatches(id: ShortcutId, e: ShortcutKeyEvent, mac: boolean): boolean {
  return shortcuts[id].matches(e, mac);
}
