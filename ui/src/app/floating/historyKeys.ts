// The undo and redo keys, by physical key code so that they work in every keyboard layout.
interface KeyLike {
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  code: string;
}

export const isUndoShortcut = (e: KeyLike): boolean => (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.code === 'KeyZ';

export const isRedoShortcut = (e: KeyLike): boolean =>
  (e.ctrlKey || e.metaKey) && !e.altKey && ((e.code === 'KeyZ' && e.shiftKey) || (e.code === 'KeyY' && !e.shiftKey));
