import { observer } from 'mobx-react-lite';

/** What the overlay reads of the score editor. */
export interface CursorOverlaySource {
  readonly cursor: unknown;
  readonly cursorOverlay: { left: number; top: number; size: number } | null;
}

export interface TabEditCursorOverlayProps {
  editor: CursorOverlaySource;
  editToolsActive: boolean;
  playing: boolean;
}

// The square edit cursor, drawn in the viewport's content coordinates above the score; it never
// takes the pointer, so clicks reach the notes under it.
export const TabEditCursorOverlay = observer(function TabEditCursorOverlay({ editor, editToolsActive, playing }: TabEditCursorOverlayProps) {
  const overlay = editor.cursorOverlay;
  if (!editToolsActive || playing || !editor.cursor || !overlay) return null;
  return (
    <div
      className="at-tab-edit-cursor-wrap"
      style={{ position: 'absolute', left: overlay.left, top: overlay.top, pointerEvents: 'none', zIndex: 5 }}
    >
      <div
        className="at-tab-edit-cursor"
        data-tab-edit-cursor=""
        style={{ width: overlay.size, height: overlay.size, background: '#0d74ce', opacity: 0.4, borderRadius: 4 }}
      />
    </div>
  );
});
