// The shortcut texts the menus show beside their items.
const labels = {
  cmdN: ['Ctrl + N', '⌘ N'],
  cmdO: ['Ctrl + O', '⌘ O'],
  cmdW: ['Ctrl + W', '⌘ W'],
  cmdS: ['Ctrl + S', '⌘ S'],
  shiftCmdS: ['Ctrl + Shift + S', '⇧ ⌘ S'],
  cmdZ: ['Ctrl + Z', '⌘ Z'],
  cmdShiftZ: ['Ctrl + Shift + Z', '⌘ ⇧ Z'],
  cmdX: ['Ctrl + X', '⌘ X'],
  cmdC: ['Ctrl + C', '⌘ C'],
  cmdV: ['Ctrl + V', '⌘ V'],
  cmdComma: ['Ctrl + ,', '⌘ ,'],
  cmdPlus: ['Ctrl + ]', '⌘ ]'],
  cmdMinus: ['Ctrl + [', '⌘ ['],
  cmd0: ['Ctrl + \\', '⌘ \\'],
  altF4: ['Alt + F4', 'Alt + F4'],
} as const;

export type ShortcutId = keyof typeof labels;

export function shortcutLabel(id: ShortcutId, mac: boolean): string {
  return labels[id][mac ? 1 : 0];
}
