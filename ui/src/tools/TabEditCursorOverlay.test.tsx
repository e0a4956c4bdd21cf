import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { cursorOverlaySize } from '../score/editing/hitTest';
import { editToolForKeyEvent } from './editToolKeys';
import { TabEditCursorOverlay, type CursorOverlaySource } from './TabEditCursorOverlay';

const square = (container: HTMLElement) => container.querySelector('[data-tab-edit-cursor]') as HTMLElement | null;

describe('TabEditCursorOverlay', () => {
  it.each([
    [0.5, 8],
    [1, 16],
    [2, 32],
  ])('at zoom %f the square is %i px', (scale, size) => {
    const editor: CursorOverlaySource = { cursor: {}, cursorOverlay: { left: 10, top: 20, size: cursorOverlaySize(scale) } };
    const { container } = render(<TabEditCursorOverlay editor={editor} editToolsActive playing={false} />);
    expect(square(container)?.style.width).toBe(`${size}px`);
    expect(square(container)?.style.height).toBe(`${size}px`);
  });

  // edit tools on, playing, cursor, overlay position: is the square shown?
  it.each([
    [false, false, true, true, false],
    [true, true, true, true, false],
    [true, false, false, true, false],
    [true, false, true, false, false],
    [true, false, true, true, true],
  ])('edit tools %s, playing %s, cursor %s, position %s: shown %s', (tools, playing, cursor, placed, shown) => {
    const editor: CursorOverlaySource = { cursor: cursor ? {} : null, cursorOverlay: placed ? { left: 0, top: 0, size: 16 } : null };
    const { container } = render(<TabEditCursorOverlay editor={editor} editToolsActive={tools} playing={playing} />);
    expect(square(container) !== null).toBe(shown);
  });

  it('shows the beat text being typed with a caret, only while the edit runs', () => {
    const editor = { cursor: {}, cursorOverlay: { left: 0, top: 0, size: 16 }, beatTextEditActive: true, beatTextEditBuffer: 'Intro' };
    const { container, rerender } = render(<TabEditCursorOverlay editor={editor} editToolsActive playing={false} />);
    const preview = container.querySelector('[data-beat-text-preview]');
    expect(preview?.textContent).toBe('Intro');
    expect(preview?.getAttribute('aria-live')).toBe('polite');
    rerender(<TabEditCursorOverlay editor={{ ...editor, beatTextEditActive: false }} editToolsActive playing={false} />);
    expect(container.querySelector('[data-beat-text-preview]')).toBeNull();
  });
});

describe('editToolForKeyEvent', () => {
  // The physical key decides, whatever character the layout types and with Shift held.
  it.each([
    [{ code: 'KeyR', key: 'R', shiftKey: true }, 'rest'],
    [{ code: 'KeyR', key: 'к', shiftKey: false }, 'rest'],
    [{ code: 'KeyB', key: 'и', shiftKey: false }, 'bend'],
    [{ code: 'KeyP', key: 'з', shiftKey: true }, 'palmMute'],
    [{ code: 'KeyL', key: 'д', shiftKey: false }, 'tie'],
    [{ code: 'KeyH', key: 'р', shiftKey: false }, 'hammerPullOff'],
    [{ code: 'KeyI', key: 'ш', shiftKey: false }, 'letRing'],
    [{ code: 'KeyV', key: 'м', shiftKey: false }, 'lightVibrato'],
    [{ code: 'KeyQ', key: 'r', shiftKey: false }, undefined],
    [{ code: 'Digit1', key: 'p', shiftKey: false }, undefined],
  ])('%o gives %s', (event, tool) => {
    expect(editToolForKeyEvent(event as KeyboardEvent)).toBe(tool);
  });
});
