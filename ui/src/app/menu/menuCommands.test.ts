import { describe, expect, it } from 'vitest';
import type { RootStore } from '../RootStore';
import { rootWithScoreView } from '../undo/testing/scoreViewRoot';
import { exampleGp7Bytes } from '../../score/testing/fakeScoreApi';
import { clearBarClipboard } from '../../score/editing/barClipboard';
import { clearBeatClipboard } from '../../score/editing/clipboard';
import { isCommandEnabled, menuCommand, menuCommandForKey, menuCommands, runMenuCommand, type MenuKeyEvent } from './menuCommands';
import { shortcutLabel } from './shortcuts';

const key = (code: string, mods: Partial<MenuKeyEvent> = {}, target: EventTarget | null = document.body): MenuKeyEvent => ({
  key: code.replace(/^Key/, '').toLowerCase(),
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  target,
  ...mods,
});
const commandOf = (e: MenuKeyEvent, mac = false) => menuCommandForKey(e, mac)?.value ?? null;

// The key press a shortcut's text names, as the keyboard reports it: "Ctrl + Shift + S" is Ctrl
// and Shift held with the S key.
function pressOf(label: string, mac: boolean): MenuKeyEvent {
  const parts = label.replace('⌘ ', 'Cmd + ').replace('⇧ ', 'Shift + ').split(' + ');
  const name = parts.pop()!;
  const letter = /^[A-Z]$/.test(name);
  return {
    key: letter ? name.toLowerCase() : name,
    code: letter ? `Key${name}` : '',
    ctrlKey: parts.includes('Ctrl'),
    metaKey: parts.includes('Cmd'),
    altKey: parts.includes('Alt'),
    shiftKey: parts.includes('Shift') || (mac && label.includes('⇧')),
    target: document.body,
  };
}

describe('menu bar keys', () => {
  it.each([false, true])('every shortcut the menus show (mac: %s) is a key the menu bar or the score view answers', (mac) => {
    const shown = menuCommands.filter((c) => c.shortcut);
    expect(shown.map((c) => c.value)).toEqual(expect.arrayContaining(['file-new-tab', 'file-open', 'file-close', 'edit-cut']));
    for (const command of shown) {
      const label = shortcutLabel(command.shortcut!, mac);
      // Copy and paste go to the score view's own keys, which copy and paste beats as well as bars.
      expect({ label, answered: commandOf(pressOf(label, mac), mac) }).toEqual({ label, answered: command.keyInScore ? null : command.value });
    }
  });

  it.each([
    { name: 'Ctrl+Z undoes', event: key('KeyZ', { ctrlKey: true }), command: 'edit-undo' },
    { name: 'Ctrl+Shift+Z redoes', event: key('KeyZ', { ctrlKey: true, shiftKey: true }), command: 'edit-redo' },
    { name: 'Ctrl+Y redoes', event: key('KeyY', { ctrlKey: true }), command: 'edit-redo' },
    { name: 'Ctrl+Shift+Y does nothing', event: key('KeyY', { ctrlKey: true, shiftKey: true }), command: null },
    { name: 'Ctrl+Alt+Z does nothing', event: key('KeyZ', { ctrlKey: true, altKey: true }), command: null },
    { name: 'Ctrl+S saves', event: key('KeyS', { ctrlKey: true }), command: 'file-save' },
    { name: 'Ctrl+Alt+S saves', event: key('KeyS', { ctrlKey: true, altKey: true }), command: 'file-save' },
    { name: 'Ctrl+Shift+S saves as', event: key('KeyS', { ctrlKey: true, shiftKey: true }), command: 'file-save-as' },
    { name: 'a layout whose S sits elsewhere saves by its character', event: { ...key('KeyO', { ctrlKey: true }), key: 's' }, command: 'file-save' },
    { name: 'a layout without Latin letters saves by the key\'s place', event: { ...key('KeyS', { ctrlKey: true }), key: 'ы' }, command: 'file-save' },
    { name: 'S alone passes', event: key('KeyS'), command: null },
    { name: 'Ctrl+N opens a new tab', event: key('KeyN', { ctrlKey: true }), command: 'file-new-tab' },
    { name: 'Ctrl+Shift+N passes', event: key('KeyN', { ctrlKey: true, shiftKey: true }), command: null },
    { name: 'Ctrl+O opens a file', event: key('KeyO', { ctrlKey: true }), command: 'file-open' },
    { name: 'Ctrl+W closes the file', event: key('KeyW', { ctrlKey: true }), command: 'file-close' },
    { name: 'Ctrl+Alt+W passes', event: key('KeyW', { ctrlKey: true, altKey: true }), command: null },
    { name: 'Ctrl+X cuts', event: key('KeyX', { ctrlKey: true }), command: 'edit-cut' },
    { name: 'Ctrl+C is the score view\'s', event: key('KeyC', { ctrlKey: true }), command: null },
    { name: 'Ctrl+V is the score view\'s', event: key('KeyV', { ctrlKey: true }), command: null },
    { name: 'Ctrl+] zooms in', event: { ...key('BracketRight', { ctrlKey: true }), key: ']' }, command: 'view-zoom-in' },
    { name: 'Ctrl+[ zooms out', event: { ...key('BracketLeft', { ctrlKey: true }), key: '[' }, command: 'view-zoom-out' },
    { name: 'Ctrl+\\ resets the zoom', event: { ...key('Backslash', { ctrlKey: true }), key: '\\' }, command: 'view-reset-zoom' },
    { name: 'Ctrl+, opens the preferences', event: { ...key('Comma', { ctrlKey: true }), key: ',' }, command: 'settings-preferences' },
    { name: 'Alt+F4 quits', event: { ...key('F4', { altKey: true }), key: 'F4' }, command: 'file-quit' },
    { name: 'Ctrl+Alt+F4 passes', event: { ...key('F4', { altKey: true, ctrlKey: true }), key: 'F4' }, command: null },
  ])('$name', ({ event, command }) => {
    expect(commandOf(event)).toBe(command);
  });

  it('on a Mac the command key acts and Ctrl does not', () => {
    expect(commandOf(key('KeyS', { metaKey: true }), true)).toBe('file-save');
    expect(commandOf(key('KeyS', { ctrlKey: true }), true)).toBeNull();
    expect(commandOf(key('KeyW', { metaKey: true }), true)).toBe('file-close');
    expect(commandOf(key('KeyW', { ctrlKey: true }), true)).toBeNull();
  });

  it.each([
    { name: 'a text field', html: '<input type="text">', pick: 'input' },
    { name: 'a text area', html: '<textarea></textarea>', pick: 'textarea' },
    { name: 'an editable element', html: '<div contenteditable="true"></div>', pick: 'div' },
    { name: 'a button of a dialog', html: '<div role="dialog"><button>ok</button></div>', pick: 'button' },
  ])('keys typed in $name are left alone', ({ html, pick }) => {
    document.body.innerHTML = html;
    const target = document.body.querySelector(pick)!;
    for (const code of ['KeyS', 'KeyZ', 'KeyY', 'KeyX', 'KeyW', 'KeyN', 'KeyO']) expect(commandOf(key(code, { ctrlKey: true }, target))).toBeNull();
    document.body.innerHTML = '';
  });
});

describe('menu items are enabled only when they can act', () => {
  // A score open in edit mode with the cursor on its first beat, both clipboards empty.
  function editing() {
    clearBarClipboard();
    clearBeatClipboard();
    const { root, api } = rootWithScoreView();
    root.projectTabs.addBufferTab(exampleGp7Bytes('Menus'), 'Menus', '/scores/menus.gp');
    root.trackList.syncFromApi(api as never, { preserveSelection: false });
    root.captureActiveTabScoreBaselineIfPending();
    root.panelFlags.setEditToolsActive(true, { recordUndo: false });
    root.editor.setCursor(api.score!.tracks[0].staves[0].bars[0].voices[0].beats[0], 0);
    return { root, api };
  }
  const enabled = (root: RootStore) =>
    Object.fromEntries(['edit-undo', 'edit-redo', 'edit-cut', 'edit-copy', 'edit-paste'].map((v) => [v, isCommandEnabled(menuCommand(v)!, root)]));

  it.each([
    { name: 'nothing done, nothing copied', act: () => {}, undo: false, redo: false, cut: true, paste: false },
    { name: 'bars copied', act: (root: RootStore) => expect(root.editor.copyBars({ fromBar: 1, toBar: 1 }, 0)).toBe(true), undo: false, redo: false, cut: true, paste: true },
    { name: 'a beat copied', act: (root: RootStore) => expect(root.editor.copySelectedBeats()).toBe(true), undo: false, redo: false, cut: true, paste: true },
    // The edit's step is written once the page is idle; the undo is there at once.
    { name: 'a fret typed', act: (root: RootStore) => expect(root.editor.upsertFretAtCursor(7)).toBe(true), undo: true, redo: false, cut: true, paste: false },
    {
      name: 'a fret typed and undone',
      act: (root: RootStore) => {
        root.editor.upsertFretAtCursor(7);
        expect(root.undoRedoRecorder.requestUndo()).toBe(true);
      },
      undo: false,
      redo: true,
      cut: true,
      paste: false,
    },
    {
      name: 'bars copied, then edit mode off',
      act: (root: RootStore) => {
        root.editor.copyBars({ fromBar: 1, toBar: 1 }, 0);
        root.panelFlags.setEditToolsActive(false, { recordUndo: false });
      },
      undo: false,
      redo: false,
      cut: false,
      paste: false,
    },
    {
      name: 'bars copied and a fret typed, then playing',
      act: (root: RootStore) => {
        root.editor.copyBars({ fromBar: 1, toBar: 1 }, 0);
        root.editor.upsertFretAtCursor(7);
        root.playerBar.setPlaying(true);
      },
      undo: false,
      redo: false,
      cut: false,
      paste: false,
    },
  ])('$name', ({ act, undo, redo, cut, paste }) => {
    const { root } = editing();
    act(root);
    expect(enabled(root)).toEqual({ 'edit-undo': undo, 'edit-redo': redo, 'edit-cut': cut, 'edit-copy': cut, 'edit-paste': paste });
  });

  it('a key whose item cannot act does nothing', () => {
    const { root } = editing();
    const ran: string[] = [];
    const context = { root, t: (k: string) => k, openPreferences: () => ran.push('preferences'), openHelp: () => ran.push('help') };
    root.panelFlags.setEditToolsActive(false, { recordUndo: false });
    expect(runMenuCommand(menuCommandForKey(key('KeyX', { ctrlKey: true }), false)!, context, { byKey: true })).toBe(false);
    expect(root.editor.consumePendingBarEditMenuAction()).toBeNull();
    root.panelFlags.setEditToolsActive(true, { recordUndo: false });
    expect(runMenuCommand(menuCommandForKey(key('KeyX', { ctrlKey: true }), false)!, context, { byKey: true })).toBe(true);
    expect(root.editor.consumePendingBarEditMenuAction()).toBe('cut');
    expect(runMenuCommand(menuCommandForKey({ ...key('Comma', { ctrlKey: true }), key: ',' }, false)!, context, { byKey: true })).toBe(true);
    expect(ran).toEqual(['preferences']);
  });
});
