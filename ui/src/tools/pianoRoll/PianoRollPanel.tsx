// The dockable piano roll: the keyboard with the shown beat's notes under a header with the view
// settings and the collapse button. A floating window draws the main window's snapshot.
import { useCallback, useMemo, type MouseEvent } from 'react';
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { isFloatingWindow } from '../../app/boot/windowKind';
import { useFloatingPanelCollapseSize } from '../../app/floating/useFloatingPanelMirror';
import { CollapseIcon, ExpandIcon, PanelFrame, PanelHeaderButton } from '../../components';
import { FretboardViewSettingsButton } from '../fretboard/FretboardViewSettings';
import { buildPianoRollBeatMarkers, buildPianoRollScaleMarkers, playableRangeOfTrack, type MidiRange, type PianoMarker } from '../PianoRollStore';
import { PianoKeyboard } from './PianoKeyboard';
import { RenderMeasureEnd, markRenderStart } from '../renderMeasure';
import styles from './PianoRollPanel.module.css';

export interface PianoRollPanelSnapshot {
  isVisible: boolean;
  isCollapsed: boolean;
  markers: PianoMarker[];
  playableMidiRange: MidiRange | null;
  canEdit: boolean;
}

function readMirror(value: unknown): Partial<PianoRollPanelSnapshot> | null {
  return value !== null && typeof value === 'object' ? (value as Partial<PianoRollPanelSnapshot>) : null;
}

export const PianoRollPanel = observer(function PianoRollPanel() {
  markRenderStart('velmor:piano-roll-panel');
  const { t } = useTranslation('common');
  const translate = t as unknown as (key: string, fallback: string, options?: Record<string, unknown>) => string;
  const { pianoRoll, fretboard, fretboardViewSettings: view, editor, playerBar, panelFlags, floatingMirror } = useRootStore();
  const floating = isFloatingWindow();
  const mirror = floating ? readMirror(floatingMirror.get('pianoRollPanel')) : null;
  const interactive = mirror ? mirror.canEdit === true : panelFlags.isEditToolsActive && !playerBar.isPlaying;
  const collapsed = mirror ? mirror.isCollapsed === true : pianoRoll.isCollapsed;
  useFloatingPanelCollapseSize('pianoRollPanel', { collapsed });

  const activeTrack = fretboard.activeTrack;
  const tuning = fretboard.currentTuning;
  const ownRange = useMemo(() => playableRangeOfTrack(activeTrack, tuning), [activeTrack, tuning]);
  const range = mirror ? (mirror.playableMidiRange ?? null) : ownRange;
  const ownScaleMarkers = useMemo(
    () => (mirror ? [] : buildPianoRollScaleMarkers(view)),
    // The scale follows exactly these inputs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [mirror, view.keySemitone, view.scaleId, view.showScale, view.showNoteName],
  );
  const ownBeatMarkers = useMemo(
    () => (mirror ? [] : buildPianoRollBeatMarkers({ pianoRoll, editor, playerBar, settings: view }, ownScaleMarkers.length)),
    // The marker list follows exactly these inputs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [
      mirror,
      ownScaleMarkers,
      pianoRoll.beatNotes,
      pianoRoll.activeNotes,
      pianoRoll.cursorMidi,
      pianoRoll.displayBeat,
      editor.cursor,
      playerBar.isPlaying,
      view.showMode,
      view.showNoteName,
    ],
  );
  const markers = mirror ? (mirror.markers ?? []) : ownBeatMarkers;
  const backdropMarkers = mirror ? undefined : ownScaleMarkers;

  // Handlers kept from render to render, so that the keyboard's keys are not drawn again per beat.
  const keyAriaLabel = useCallback((note: string) => translate('pianoRoll.keyAria', 'Key {{note}}', { note }), [translate]);
  const inRange = useCallback((midi: number) => !range || (midi >= range.min && midi <= range.max), [range]);
  const onKeyClick = useCallback(
    (midi: number) => {
      if (interactive && inRange(midi)) pianoRoll.placeOrToggleNoteAtCursor(midi);
    },
    [interactive, inRange, pianoRoll],
  );
  const onKeyContextMenu = useCallback(
    (midi: number, event: MouseEvent) => {
      if (!interactive || !inRange(midi)) return;
      event.preventDefault();
      pianoRoll.removeNoteAtCursor(midi);
    },
    [interactive, inRange, pianoRoll],
  );

  if (!floating && !pianoRoll.isVisible) return null;
  const title = translate('pianoRoll.title', 'Piano roll');
  const header = <FretboardViewSettingsButton leftHandedDisabled />;
  if (floating && !mirror) {
    return (
      <div data-panel="pianoRollPanel">
        <PanelFrame title={title} headerStart={header}>
          <div className={styles.placeholder}>…</div>
        </PanelFrame>
      </div>
    );
  }
  const collapseLabel = collapsed ? translate('pianoRoll.expand', 'Expand piano roll') : translate('pianoRoll.collapse', 'Collapse piano roll');
  return (
    <div data-panel="pianoRollPanel">
      <PanelFrame
        title={title}
        headerStart={header}
        headerAction={
          <PanelHeaderButton aria-label={collapseLabel} title={collapseLabel} aria-pressed={collapsed} data-active={collapsed || undefined} onClick={pianoRoll.toggleCollapsed}>
            {collapsed ? <ExpandIcon /> : <CollapseIcon />}
          </PanelHeaderButton>
        }
      >
        <PianoKeyboard
          backdropMarkers={backdropMarkers}
          markers={markers}
          playableMidiRange={range}
          interactive={interactive}
          compact={collapsed}
          regionAriaLabel={translate('pianoRoll.regionAria', 'Piano roll')}
          keyAriaLabel={keyAriaLabel}
          onKeyClick={onKeyClick}
          onKeyContextMenu={onKeyContextMenu}
        />
      </PanelFrame>
      <RenderMeasureEnd name="velmor:piano-roll-panel" />
    </div>
  );
});
