// The dockable fretboard: the neck of the active track under a header with the view settings and
// the reverse button. A floating window draws the main window's snapshot and sends its clicks back.
import { useCallback, useMemo, type MouseEvent } from 'react';
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { isFloatingWindow } from '../../app/boot/windowKind';
import { PanelFrame, PanelHeaderButton, ReverseOrientationIcon } from '../../components';
import { FretboardView } from './FretboardView';
import { FretboardViewSettingsButton } from './FretboardViewSettings';
import { buildFretboardBeatMarkers, buildFretboardScaleMarkers } from './fretboardMarkers';
import type { FretboardBackground, FretboardCell, FretboardMarker } from './fretboardGeometry';
import { RenderMeasureEnd, markRenderStart } from '../renderMeasure';
import styles from './FretboardPanel.module.css';

export interface FretboardPanelSnapshot {
  isVisible: boolean;
  layoutId: string;
  layoutLabel: string;
  tuning: number[] | null;
  background: FretboardBackground | null;
  markers: FretboardMarker[];
  canEdit: boolean;
  showNoteName: boolean;
}

function readMirror(value: unknown): Partial<FretboardPanelSnapshot> | null {
  return value !== null && typeof value === 'object' ? (value as Partial<FretboardPanelSnapshot>) : null;
}

export function fretboardTitle(layoutId: string, label: string, t: (key: string, fallback: string) => string): string {
  if (layoutId.startsWith('bass-')) return t('fretboard.layoutBass', 'Bass');
  if (layoutId.startsWith('guitar-')) return t('fretboard.layoutGuitar', 'Guitar');
  return label;
}

export const FretboardPanel = observer(function FretboardPanel() {
  markRenderStart('velmor:fretboard-panel');
  const { t } = useTranslation('common');
  const translate = t as unknown as (key: string, fallback: string) => string;
  const root = useRootStore();
  const { fretboard, fretboardViewSettings: view, editor, playerBar, panelFlags, floatingMirror } = root;
  const floating = isFloatingWindow();
  const mirror = floating ? readMirror(floatingMirror.get('fretboardPanel')) : null;

  const beatNotes = fretboard.beatNotes;
  const ownScaleMarkers = useMemo(
    () => (mirror ? [] : buildFretboardScaleMarkers(fretboard.currentTuning, view)),
    // The scale follows exactly these inputs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [mirror, view.keySemitone, view.scaleId, view.showScale, view.showNoteName, fretboard.currentTuning],
  );
  const ownBeatMarkers = useMemo(
    () => (mirror ? [] : buildFretboardBeatMarkers({ fretboard, editor, playerBar, settings: view }, ownScaleMarkers.length)),
    // The marker list follows exactly these inputs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [
      mirror,
      ownScaleMarkers,
      fretboard.activeNotes,
      beatNotes,
      fretboard.cursorString,
      fretboard.displayBeat,
      editor.cursor,
      playerBar.isPlaying,
      view.showMode,
      view.showNoteName,
      fretboard.currentTuning,
    ],
  );

  const tuning = mirror ? (mirror.tuning ?? null) : fretboard.currentTuning;
  const background = mirror ? (mirror.background ?? null) : fretboard.resolvedBackground;
  const layoutId = mirror ? (mirror.layoutId ?? '') : fretboard.currentLayout.id;
  const layoutLabel = mirror ? (mirror.layoutLabel ?? '') : fretboard.currentLayout.label;
  const editable = mirror ? mirror.canEdit === true : panelFlags.isEditToolsActive && !playerBar.isPlaying;
  const showNoteName = mirror ? mirror.showNoteName !== false : view.showNoteName;
  const markers = mirror ? (mirror.markers ?? []) : ownBeatMarkers;
  const backdropMarkers = mirror ? undefined : ownScaleMarkers;

  const onCellClick = useCallback(
    (cell: FretboardCell) => {
      if (editable) fretboard.placeNoteAtCursor(cell.stringIndex, cell.fret);
    },
    [editable, fretboard],
  );
  const onCellContextMenu = useCallback(
    (cell: FretboardCell, event: MouseEvent) => {
      if (!editable) return;
      event.preventDefault();
      fretboard.removeNoteAtCursor(cell.stringIndex);
    },
    [editable, fretboard],
  );

  if (!floating && (!fretboard.isVisible || !tuning || !background)) return null;
  const title = fretboardTitle(layoutId, layoutLabel, translate) || translate('fretboard.layoutGuitar', 'Guitar');
  const reverseLabel = translate('fretboard.reverseOrientation', 'Reverse fretboard orientation');
  const reverseButton = (
    <PanelHeaderButton aria-label={reverseLabel} title={reverseLabel} aria-pressed={view.reversed} data-active={view.reversed || undefined} onClick={view.toggleReversed}>
      <ReverseOrientationIcon />
    </PanelHeaderButton>
  );
  return (
    <div data-panel="fretboardPanel">
      <PanelFrame title={title} headerStart={<FretboardViewSettingsButton />} headerAction={reverseButton} bodyClassName={styles.body}>
        {!tuning || !background ? (
          <div className={styles.placeholder}>…</div>
        ) : (
          <FretboardView
            background={background}
            tuning={tuning}
            fretCount={24}
            backdropMarkers={backdropMarkers}
            markers={markers}
            interactive={editable}
            reversed={view.reversed}
            leftHanded={view.leftHanded}
            showNoteName={showNoteName}
            onCellClick={onCellClick}
            onCellContextMenu={onCellContextMenu}
          />
        )}
      </PanelFrame>
      <RenderMeasureEnd name="velmor:fretboard-panel" />
    </div>
  );
});
