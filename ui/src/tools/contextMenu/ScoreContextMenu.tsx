import { useEffect, useState, type RefObject } from 'react';
import { observer } from 'mobx-react-lite';
import type { EditorStore } from '../../score/editing/EditorStore';
import { TabEditContextMenu, type TabEditMenuAction } from './TabEditContextMenu';

export interface ScoreContextMenuProps {
  viewportRef: RefObject<HTMLElement | null>;
  editor: EditorStore;
  active: boolean;
  ensureCursor: () => boolean;
  /** The bar operations that go through the edit-bars dialog; without it they do nothing. */
  onBarAction?: (action: Exclude<TabEditMenuAction, 'insertBar'>) => void;
}

// The right-click menu of the score viewport: opens in edit mode over a score that is not playing;
// the browser's own menu never shows. A right click does not move the edit cursor.
export const ScoreContextMenu = observer(function ScoreContextMenu({ viewportRef, editor, active, ensureCursor, onBarAction }: ScoreContextMenuProps) {
  const [anchor, setAnchor] = useState<{ x: number; y: number } | null>(null);
  useEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return undefined;
    const onContextMenu = (e: MouseEvent) => {
      e.preventDefault();
      if (!active) {
        setAnchor(null);
        return;
      }
      editor.syncBarClipboardReady();
      setAnchor({ x: e.clientX, y: e.clientY });
    };
    viewport.addEventListener('contextmenu', onContextMenu);
    return () => viewport.removeEventListener('contextmenu', onContextMenu);
  }, [viewportRef, editor, active]);
  // Playback starting or edit mode ending closes the menu.
  if (!active && anchor) setAnchor(null);

  return (
    <TabEditContextMenu
      open={anchor !== null}
      anchorPoint={anchor}
      pasteDisabled={!editor.barClipboardReady && !editor.beatClipboardReady}
      onOpenChange={(open) => {
        if (!open) setAnchor(null);
      }}
      onSelectFret={(fret) => {
        if (ensureCursor()) editor.upsertFretAtCursor(fret);
      }}
      onAction={(action) => {
        ensureCursor();
        if (action === 'insertBar') {
          editor.insertBarAfterCursor();
          return;
        }
        if (action === 'paste') {
          editor.syncBarClipboardReady();
          if (!editor.barClipboardReady && editor.beatClipboardReady) {
            editor.pasteBeatsAtCursor();
            return;
          }
        }
        onBarAction?.(action);
      }}
    />
  );
});
