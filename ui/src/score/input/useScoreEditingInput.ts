// The score view's editing input: the page-wide key map, the pointer on the viewport while edit
// mode is on and nothing plays, and the road a tool click takes to the editor.
import { useEffect, useRef, type RefObject } from 'react';
import type * as alphaTab from '@coderline/alphatab';
import type { EditorStore } from '../editing/EditorStore';
import { dialogTools, multiBeatUnavailableTools, percussionUnavailableTools, type EditToolId } from '../editing/editTools';
import { handleScoreKeyDown, type KeyMapPlayerBar } from './keyMap';
import type { EditDialogRequests, ToolClickContext } from './editDialogRequests';

export interface EditingInputStores {
  editor: EditorStore;
  playerBar: (KeyMapPlayerBar & { readonly currentBar: number; readonly currentBeat: number }) | undefined;
  percussion: { placeOrToggleArticulationAtCursor(id: number): boolean } | undefined;
  trackList: { readonly primarySelectedIsPercussion?: boolean } | undefined;
  trackTechniqueApplied?: (toolId: EditToolId) => void;
  dialogs?: EditDialogRequests;
}

/** Cursor bar number: the bar of the editor's cursor, else the player's current bar. */
export function cursorBarNumber(stores: EditingInputStores): number {
  const beat = stores.editor.cursor?.beat;
  return beat ? beat.voice.bar.masterBar.index + 1 : stores.playerBar?.currentBar ?? 1;
}

/** A palette click or a tool key; tools with a dialog wait for the dialog. */
export function routeToolClick(stores: EditingInputStores, toolId: EditToolId, context: ToolClickContext = {}): boolean {
  const { editor } = stores;
  if (editor.hasMultiBeatSelection() && multiBeatUnavailableTools.has(toolId)) return false;
  if (stores.trackList?.primarySelectedIsPercussion && percussionUnavailableTools.has(toolId)) return false;
  if (dialogTools.has(toolId)) return stores.dialogs?.openToolDialog(toolId, context) ?? false;
  const applied = editor.applyEditTool(toolId);
  if (applied) stores.trackTechniqueApplied?.(toolId);
  return applied;
}

export function ensureEditorCursor(stores: EditingInputStores, viewport: HTMLElement | null, host: HTMLElement | null): boolean {
  const { editor } = stores;
  editor.setViewportElements(viewport, host);
  if (!editor.cursor) editor.syncCursorFromPlaybackPosition(stores.playerBar?.currentBar ?? 1, stores.playerBar?.currentBeat ?? 1);
  return !!editor.cursor;
}

export function useScoreEditingInput(
  api: alphaTab.AlphaTabApi | null,
  stores: EditingInputStores,
  viewportRef: RefObject<HTMLElement | null>,
  hostRef: RefObject<HTMLElement | null>,
  editMode: boolean,
  playing: boolean,
): void {
  // The key handler lives longer than one render; it reads edit mode when the key comes.
  const editModeRef = useRef(editMode);
  useEffect(() => {
    editModeRef.current = editMode;
  }, [editMode]);
  useEffect(() => {
    if (!api) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      handleScoreKeyDown(event, {
        editor: stores.editor,
        playerBar: stores.playerBar,
        editMode: editModeRef.current,
        ensureCursor: () => ensureEditorCursor(stores, viewportRef.current, hostRef.current),
        placeOrToggleArticulation: (id) => stores.percussion?.placeOrToggleArticulationAtCursor(id),
        toolClick: (toolId) =>
          routeToolClick(stores, toolId, { beat: stores.editor.cursor?.beat, stringIndex: stores.editor.cursor?.stringIndex, score: api.score }),
        openEditBars: (kind, fromBar, toBar) => stores.dialogs?.openEditBars(kind, fromBar, toBar),
        cursorBarNumber: () => cursorBarNumber(stores),
      });
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [api, stores, viewportRef, hostRef]);

  useEffect(() => {
    const viewport = viewportRef.current;
    if (!api || !viewport || !editMode || playing) return undefined;
    const onDown = (event: PointerEvent) => {
      if (event.button !== 0) return;
      stores.editor.setViewportElements(viewport, hostRef.current);
      stores.editor.handleTabPointerDown(event.clientX, event.clientY, { shiftKey: event.shiftKey });
    };
    const onMove = (event: PointerEvent) => {
      if (event.buttons !== 1) return;
      stores.editor.setViewportElements(viewport, hostRef.current);
      stores.editor.handleTabPointerMove(event.clientX, event.clientY);
    };
    const onUp = () => stores.editor.handleTabPointerUp();
    viewport.addEventListener('pointerdown', onDown);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    return () => {
      viewport.removeEventListener('pointerdown', onDown);
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
  }, [api, stores, viewportRef, hostRef, editMode, playing]);
}
