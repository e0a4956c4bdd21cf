// The score's keyboard map: the rows are tried in order and the first that matches ends the
// handling. Keys typed into text fields or dialogs are left to them.
import { durationKeyOfEvent } from '../editing/modelEdit';
import { editToolForKeyEvent } from '../../tools/editToolKeys';
import { drumPadForKeyEvent } from '../../tools/drumPads';
import type { EditorStore } from '../editing/EditorStore';
import type { EditToolId } from '../editing/editTools';
import { selectionBarRange } from './editDialogRequests';

export interface KeyMapPlayerBar {
  readonly canControlPlayback: boolean;
  readonly isPlaying: boolean;
  togglePlayPause(): void;
  stepPlaybackToAdjacentBeat(direction: -1 | 1): boolean;
}

export interface KeyMapContext {
  editor: EditorStore;
  playerBar: KeyMapPlayerBar | undefined;
  editMode: boolean;
  /** Gives the editor the viewport and, without a cursor, one from the playback position. */
  ensureCursor(): boolean;
  placeOrToggleArticulation(articulationId: number): void;
  toolClick(toolId: EditToolId): void;
  /** Opens the edit-bars dialog; absent where the view has no dialogs. */
  openEditBars?(kind: 'copy' | 'paste', fromBar: number, toBar: number): void;
  cursorBarNumber?(): number;
}

export type KeyEvent = Pick<
  KeyboardEvent,
  'key' | 'code' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey' | 'repeat' | 'target' | 'preventDefault' | 'stopImmediatePropagation'
> &
  // When the key was pressed; absent, the time it is handled.
  Partial<Pick<KeyboardEvent, 'timeStamp'>>;

interface Row {
  name: string;
  matches(e: KeyEvent, c: KeyMapContext): boolean;
  /** Ends the handling; returns whether the key's default action was cancelled. */
  run(e: KeyEvent, c: KeyMapContext): void;
}

const mod = (e: KeyEvent) => e.ctrlKey || e.metaKey;
const isModKey = (e: KeyEvent, letter: 'c' | 'v') =>
  mod(e) && !e.altKey && (e.code === `Key${letter.toUpperCase()}` || e.key.toLowerCase() === letter);

function isTypingTarget(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== 'string') return false;
  const tag = element.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || element.isContentEditable === true;
}

function inDialog(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  return typeof element?.closest === 'function' && !!element.closest('[role="dialog"]');
}

// Widgets that move their own value or focus with the arrow keys (the master volume slider, a
// speed list, a menu): their arrows are theirs, not the score's.
const arrowWidgetRoles = 'slider, spinbutton, listbox, option, menu, menubar, menuitem, radiogroup, radio, tablist, tab, combobox, tree, treeitem, grid';
const arrowWidgetSelector = arrowWidgetRoles
  .split(', ')
  .map((role) => `[role="${role}"]`)
  .join(', ');

function ownsArrowKeys(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  return typeof element?.closest === 'function' && !!element.closest(arrowWidgetSelector);
}

const isSpace = (e: KeyEvent) => e.code === 'Space' || e.key === ' ';
const arrows = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'];
const textEditing = (c: KeyMapContext) => c.editMode && c.editor.beatTextEditActive;

export function digitOfKey(e: KeyEvent): string | undefined {
  if (/^[0-9]$/.test(e.key)) return e.key;
  if (/^Numpad[0-9]$/.test(e.key)) return e.key.slice(-1);
  if (/^(Digit|Numpad)[0-9]$/.test(e.code)) return e.code.slice(-1);
  return undefined;
}

const prevent = (e: KeyEvent) => e.preventDefault();
const none = () => {};

export const keyMapRows: readonly Row[] = [
  {
    name: 'space',
    matches: (e) => isSpace(e),
    run: (e, c) => {
      if (isTypingTarget(e.target) || inDialog(e.target) || !c.playerBar?.canControlPlayback) return;
      prevent(e);
      e.stopImmediatePropagation();
      c.playerBar?.togglePlayPause();
    },
  },
  { name: 'typing', matches: (e) => isTypingTarget(e.target) || inDialog(e.target), run: none },
  { name: 'widget arrows', matches: (e) => arrows.includes(e.key) && ownsArrowKeys(e.target), run: none },
  {
    name: 'select all',
    matches: (e) => mod(e) && !e.shiftKey && !e.altKey && (e.code === 'KeyA' || e.key.toLowerCase() === 'a'),
    run: (e, c) => {
      prevent(e);
      c.editor.selectAllBeatsInTab();
    },
  },
  { name: 'playing', matches: (_e, c) => !!c.playerBar?.isPlaying, run: none },
  {
    name: 'copy bars',
    matches: (e, c) => isModKey(e, 'c') && !e.shiftKey && !!c.openEditBars && !!selectionBarRange(c.editor),
    run: (e, c) => {
      const range = selectionBarRange(c.editor);
      if (!range) return;
      prevent(e);
      c.openEditBars?.('copy', range.fromBar, range.toBar);
    },
  },
  {
    name: 'paste bars over a selection',
    matches: (e, c) => isModKey(e, 'v') && !e.shiftKey && !!c.openEditBars && c.editor.barClipboardReady && !!selectionBarRange(c.editor),
    run: (e, c) => {
      const range = selectionBarRange(c.editor);
      if (!range) return;
      prevent(e);
      c.openEditBars?.('paste', range.fromBar, range.toBar);
    },
  },
  { name: 'text commit', matches: (e, c) => e.key === 'Enter' && textEditing(c), run: (e, c) => (prevent(e), c.editor.commitBeatTextEdit()) },
  { name: 'text cancel', matches: (e, c) => e.key === 'Escape' && textEditing(c), run: (e, c) => (prevent(e), c.editor.cancelBeatTextEdit()) },
  {
    name: 'text backspace',
    matches: (e, c) => (e.key === 'Backspace' || e.key === 'Delete') && textEditing(c),
    run: (e, c) => (prevent(e), c.editor.beatTextEditBackspace()),
  },
  {
    name: 'text character',
    matches: (e, c) => textEditing(c) && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && e.key !== 'Dead',
    run: (e, c) => (prevent(e), c.editor.appendBeatTextEditChar(e.key)),
  },
  {
    name: 'step playback',
    matches: (e, c) => !c.editMode && (e.key === 'ArrowLeft' || e.key === 'ArrowRight'),
    run: (e, c) => (prevent(e), c.playerBar?.stepPlaybackToAdjacentBeat(e.key === 'ArrowLeft' ? -1 : 1)),
  },
  { name: 'vertical outside edit mode', matches: (e, c) => !c.editMode && (e.key === 'ArrowUp' || e.key === 'ArrowDown'), run: none },
  { name: 'arrows while typing text', matches: (e, c) => arrows.includes(e.key) && c.editor.beatTextEditActive, run: none },
  {
    name: 'cursor move',
    matches: (e, c) => c.editMode && arrows.includes(e.key),
    run: (e, c) => {
      if (!c.ensureCursor()) return;
      prevent(e);
      if (e.key === 'ArrowRight') c.editor.moveCursorHorizontal(1, { allowAppendBeat: true });
      else if (e.key === 'ArrowLeft') c.editor.moveCursorHorizontal(-1, { allowAppendBeat: true });
      else c.editor.moveCursorVertical(e.key === 'ArrowUp' ? 1 : -1);
    },
  },
  { name: 'outside edit mode', matches: (_e, c) => !c.editMode, run: none },
  {
    name: 'drum key',
    matches: (e, c) => {
      if (c.editor.beatTextEditActive || drumPadForKeyEvent(e) === undefined) return false;
      const beat = c.editor.cursor?.beat ?? c.editor.selectedBeat;
      return !!beat?.voice.bar.staff.isPercussion;
    },
    run: (e, c) => {
      prevent(e);
      e.stopImmediatePropagation();
      const id = drumPadForKeyEvent(e)?.articulationId;
      if (id !== undefined) c.placeOrToggleArticulation(id);
    },
  },
  {
    name: 'copy beats',
    matches: (e, c) => mod(e) && !e.altKey && (e.code === 'KeyC' || e.key.toLowerCase() === 'c') && !c.editor.beatTextEditActive,
    run: (e, c) => {
      if (!c.editor.cursor) return;
      prevent(e);
      c.editor.copySelectedBeats();
    },
  },
  {
    name: 'paste beats',
    matches: (e, c) => mod(e) && !e.altKey && (e.code === 'KeyV' || e.key.toLowerCase() === 'v') && !c.editor.beatTextEditActive,
    run: (e, c) => {
      if (c.editor.barClipboardReady && c.openEditBars) {
        prevent(e);
        const bar = c.cursorBarNumber?.() ?? 1;
        c.openEditBars('paste', bar, bar);
        return;
      }
      if (!c.editor.cursor || !c.editor.beatClipboardReady) return;
      prevent(e);
      c.editor.pasteBeatsAtCursor();
    },
  },
  { name: 'delete', matches: (e) => e.key === 'Delete', run: (e, c) => (prevent(e), c.editor.removeAtCursor()) },
  { name: 'backspace', matches: (e) => e.key === 'Backspace', run: (e, c) => (prevent(e), c.editor.removeAtCursor({ backspace: true })) },
  {
    name: 'insert rest',
    matches: (e) => e.key === 'Insert' || e.code === 'Insert',
    run: (e, c) => {
      if (!c.ensureCursor()) return;
      prevent(e);
      c.editor.insertRestBeforeCursor();
    },
  },
  {
    name: 'duration',
    matches: (e, c) => !c.editor.beatTextEditActive && !mod(e) && !e.altKey && durationKeyOfEvent(e) !== undefined,
    run: (e, c) => {
      if (!c.ensureCursor()) return;
      prevent(e);
      const key = durationKeyOfEvent(e);
      if (key) c.editor.adjustDurationAtCursor(key);
    },
  },
  {
    name: 'tool key',
    matches: (e, c) => !c.editor.beatTextEditActive && !mod(e) && !e.altKey && editToolForKeyEvent(e) !== undefined,
    run: (e, c) => {
      if (!c.ensureCursor()) return;
      prevent(e);
      const tool = editToolForKeyEvent(e);
      if (tool) c.toolClick(tool);
    },
  },
  {
    name: 'digit',
    matches: (e) => digitOfKey(e) !== undefined,
    run: (e, c) => {
      prevent(e);
      c.editor.beginNumericInput(digitOfKey(e) ?? '', typeof e.timeStamp === 'number' && e.timeStamp > 0 ? e.timeStamp : undefined);
    },
  },
];

const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'NumLock']);

/**
 * Runs the first matching row; gives its name, or absent when no row matched. Every key acts on the
 * score the view holds when it comes, in the order the keys came: a cursor staged for a score just
 * given to the view is put on it first, and any key but a digit (or a bare modifier) ends the fret
 * being typed, so that the digits either side of an arrow never make one fret.
 */
export function handleScoreKeyDown(event: KeyEvent, context: KeyMapContext): string | undefined {
  context.editor.settleStagedCursor();
  const row = keyMapRows.find((r) => r.matches(event, context));
  if (row?.name !== 'digit' && !modifierKeys.has(event.key)) context.editor.clearInputBuffer();
  row?.run(event, context);
  return row?.name;
}
