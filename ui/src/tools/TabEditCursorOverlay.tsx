import { observer } from 'mobx-react-lite';
import { markRenderStart, RenderMeasureEnd } from './renderMeasure';
import { cx } from '../components/classNames';
import styles from './TabEditCursorOverlay.module.css';

/** What the overlay reads of the score editor. */
export interface CursorOverlaySource {
  readonly cursor: unknown;
  readonly cursorOverlay: { left: number; top: number; size: number } | null;
  readonly beatTextEditActive?: boolean;
  readonly beatTextEditBuffer?: string;
}

export interface TabEditCursorOverlayProps {
  editor: CursorOverlaySource;
  editToolsActive: boolean;
  playing: boolean;
  /** The score's theme, for the text preview's colours. */
  theme?: 'light' | 'dark';
}

// The square edit cursor, drawn in the viewport's content coordinates above the score, with the
// beat text being typed shown above it; it never takes the pointer, so clicks reach the notes under it.
export const TabEditCursorOverlay = observer(function TabEditCursorOverlay({ editor, editToolsActive, playing, theme = 'dark' }: TabEditCursorOverlayProps) {
  markRenderStart('velmor:tab-edit-cursor-overlay');
  const overlay = editor.cursorOverlay;
  if (!editToolsActive || playing || !editor.cursor || !overlay) return null;
  return (
    <div className={cx('at-tab-edit-cursor-wrap', styles.wrap)} style={{ left: overlay.left, top: overlay.top }}>
      <div className={cx('at-tab-edit-cursor', styles.square)} data-tab-edit-cursor="" style={{ width: overlay.size, height: overlay.size }} />
      {editor.beatTextEditActive && (
        <div className={cx(styles.preview, theme === 'light' ? styles.light : styles.dark)} aria-live="polite" data-beat-text-preview="">
          <span className={styles.text}>{editor.beatTextEditBuffer ?? ''}</span>
          <span className={styles.caret} aria-hidden="true" />
        </div>
      )}
      <RenderMeasureEnd name="velmor:tab-edit-cursor-overlay" />
    </div>
  );
});
