import { describe, expect, it } from 'vitest';
import { menuKeyAction, type MenuKeyEvent } from './menuKeys';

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

describe('menu bar keys', () => {
  it.each([
    { name: 'Ctrl+Z undoes', event: key('KeyZ', { ctrlKey: true }), action: 'undo' },
    { name: 'Ctrl+Shift+Z redoes', event: key('KeyZ', { ctrlKey: true, shiftKey: true }), action: 'redo' },
    { name: 'Ctrl+Y redoes', event: key('KeyY', { ctrlKey: true }), action: 'redo' },
    { name: 'Ctrl+Shift+Y does nothing', event: key('KeyY', { ctrlKey: true, shiftKey: true }), action: null },
    { name: 'Ctrl+Alt+Z does nothing', event: key('KeyZ', { ctrlKey: true, altKey: true }), action: null },
    { name: 'Ctrl+S saves', event: key('KeyS', { ctrlKey: true }), action: 'save' },
    { name: 'Ctrl+Alt+S saves', event: key('KeyS', { ctrlKey: true, altKey: true }), action: 'save' },
    { name: 'Ctrl+Shift+S saves as', event: key('KeyS', { ctrlKey: true, shiftKey: true }), action: 'saveAs' },
    { name: 'a layout whose S sits elsewhere saves by its character', event: { ...key('KeyO', { ctrlKey: true }), key: 's' }, action: 'save' },
    { name: 'S alone passes', event: key('KeyS'), action: null },
    { name: 'Ctrl+O passes', event: key('KeyO', { ctrlKey: true }), action: null },
  ])('$name', ({ event, action }) => {
    expect(menuKeyAction(event, false)).toBe(action);
  });

  it('on a Mac the command key saves and Ctrl+S does not', () => {
    expect(menuKeyAction(key('KeyS', { metaKey: true }), true)).toBe('save');
    expect(menuKeyAction(key('KeyS', { ctrlKey: true }), true)).toBeNull();
  });

  it.each([
    { name: 'a text field', html: '<input type="text">', pick: 'input' },
    { name: 'a text area', html: '<textarea></textarea>', pick: 'textarea' },
    { name: 'an editable element', html: '<div contenteditable="true"></div>', pick: 'div' },
    { name: 'a button of a dialog', html: '<div role="dialog"><button>ok</button></div>', pick: 'button' },
  ])('keys typed in $name are left alone', ({ html, pick }) => {
    document.body.innerHTML = html;
    const target = document.body.querySelector(pick)!;
    for (const code of ['KeyS', 'KeyZ', 'KeyY']) expect(menuKeyAction(key(code, { ctrlKey: true }, target), false)).toBeNull();
    document.body.innerHTML = '';
  });
});
