// The dockable list of the active score's tracks, with the toolbar that opens the instrument
// panels, the edit tools and the bars view, drag-and-drop reordering and the add-track button.
import { observer } from 'mobx-react-lite';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { useRootStore } from '../../app/rootStoreContext';
import {
  AddIcon,
  BarsToolIcon,
  CollapsedMenuIcon,
  DrumPanelToolIcon,
  EditToolIcon,
  FretboardToolIcon,
  PianoRollToolIcon,
  SidebarToggleIcon,
  cx,
} from '../../components';
import { narrowWindowMaxWidth } from '../instrumentKinds';
import { buildTrackInstrumentSettings } from '../instrumentSettings';
import { AudioInstrumentPanel } from '../chain/AudioInstrumentPanel';
import { TrackListRow } from './TrackListRow';
import styles from './TrackListPanel.module.css';

/** The positions of a finished drag, or null when it moved nothing or was not a track. */
export function trackMoveOfDrag(event: Pick<DragEndEvent, 'active' | 'over'>): { from: number; to: number } | null {
  const data = event.active.data.current as { type?: string; sortable?: { index: number } } | undefined;
  const overData = event.over?.data.current as { sortable?: { index: number } } | undefined;
  if (data?.type !== 'track' || !data.sortable || !overData?.sortable) return null;
  const from = data.sortable.index;
  const to = overData.sortable.index;
  return Number.isInteger(from) && Number.isInteger(to) && from !== to ? { from, to } : null;
}

interface ToolItem {
  key: string;
  label: string;
  Icon: typeof BarsToolIcon;
  text?: string;
  available: boolean;
  active: boolean;
  onSelect(): void;
}

export const TrackListPanel = observer(function TrackListPanel(_props: { dropZoneId: string }) {
  const { t } = useTranslation('common');
  const root = useRootStore();
  const { trackList, panelFlags, fretboard, pianoRoll, percussion, mainWindowModals, userSettings, trackFxPanel, instrumentInput, pluginChainUi } = root;
  const [menuOpen, setMenuOpen] = useState(false);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));

  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return undefined;
    const query = window.matchMedia(`(max-width: ${narrowWindowMaxWidth}px)`);
    const follow = () => panelFlags.setTrackListCollapsed(query.matches, { recordUndo: false });
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, [panelFlags]);

  const collapsed = panelFlags.isTrackListCollapsed;
  useEffect(() => {
    if (!collapsed) setMenuOpen(false);
  }, [collapsed]);
  useEffect(() => {
    if (!menuOpen) return undefined;
    const close = () => setMenuOpen(false);
    window.addEventListener('pointerdown', close);
    return () => window.removeEventListener('pointerdown', close);
  }, [menuOpen]);

  if (!panelFlags.isTrackList) return null;
  const tracks = trackList.tracks;
  const hasTracks = tracks.length > 0;
  const percussionSelected = trackList.primarySelectedIsPercussion;
  const melodicAvailable = hasTracks && !percussionSelected;
  const drumsAvailable = hasTracks && percussionSelected;
  const canReorder = tracks.length > 1;
  const chainShown = (instrumentInput.inputSourceActive || trackFxPanel.isOpen) && pluginChainUi.host === 'trackList' && !collapsed;

  const tools: ToolItem[] = [
    { key: 'fretboard', label: t('trackPanelTools.fretboard', 'Fretboard'), Icon: FretboardToolIcon, available: melodicAvailable, active: melodicAvailable && fretboard.isVisible, onSelect: fretboard.toggleVisible },
    { key: 'pianoRoll', label: t('trackPanelTools.pianoRoll', 'Piano roll'), Icon: PianoRollToolIcon, available: melodicAvailable, active: melodicAvailable && pianoRoll.isVisible, onSelect: pianoRoll.toggleVisible },
    { key: 'drums', label: t('drumPanel.title', 'Drums & Percussion'), Icon: DrumPanelToolIcon, available: drumsAvailable, active: drumsAvailable && percussion.isVisible, onSelect: percussion.toggleVisible },
    { key: 'edit', label: t('trackPanelTools.edit', 'Edit'), Icon: EditToolIcon, available: true, active: panelFlags.isEditToolsActive, onSelect: panelFlags.toggleEditTools },
    { key: 'bars', label: t('trackPanelTools.bars', 'Bars'), Icon: BarsToolIcon, text: t('trackPanelTools.bars', 'Bars'), available: true, active: panelFlags.isBarsViewActive, onSelect: panelFlags.toggleBarsView },
  ];

  const openSettings = (index: number) => {
    const settings = buildTrackInstrumentSettings(trackList, index);
    if (settings) mainWindowModals.openTrackInstrumentSettings(index, settings);
  };
  const requestDelete = (index: number, name: string) => {
    if (userSettings.settings.confirmDeleteActions) mainWindowModals.openDeleteConfirm(index, name);
    else trackList.deleteTrack(index);
  };
  const onDragEnd = (event: DragEndEvent) => {
    const move = trackMoveOfDrag(event);
    if (move) trackList.moveTrack(move.from, move.to);
  };

  return (
    <div className={cx(styles.panel, collapsed && styles.panelCollapsed)} data-panel="trackListPanel">
      <div className={styles.toolbar} data-dnd-drag-handle="true">
        {collapsed ? (
          <div className={styles.menuAnchor} onPointerDown={(e) => e.stopPropagation()}>
            <button
              type="button"
              className={styles.tool}
              aria-label={t('trackPanelTools.collapsedMenu', 'Track panel tools')}
              aria-expanded={menuOpen}
              data-no-dnd-drag="true"
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => setMenuOpen((o) => !o)}
            >
              <CollapsedMenuIcon />
            </button>
            {menuOpen && (
              <div className={styles.dropdown} role="menu">
                {tools.map((tool) => (
                  <button
                    key={tool.key}
                    type="button"
                    role="menuitem"
                    disabled={!tool.available}
                    className={cx(styles.menuItem, tool.active && styles.toolActive)}
                    onClick={() => {
                      setMenuOpen(false);
                      tool.onSelect();
                    }}
                  >
                    {tool.label}
                  </button>
                ))}
              </div>
            )}
          </div>
        ) : (
          <div className={styles.tools} data-no-dnd-drag="true">
            {tools.map((tool) => (
              <button
                key={tool.key}
                type="button"
                className={cx(styles.tool, tool.active && styles.toolActive)}
                aria-label={tool.label}
                aria-pressed={tool.active}
                title={tool.label}
                disabled={!tool.available}
                data-tool={tool.key}
                onMouseDown={(e) => e.preventDefault()}
                onClick={tool.onSelect}
              >
                {tool.text ?? <tool.Icon />}
              </button>
            ))}
          </div>
        )}
        <button
          type="button"
          className={styles.tool}
          data-no-dnd-drag="true"
          aria-label={collapsed ? t('trackPanelTools.expandList', 'Expand track list') : t('trackPanelTools.collapseList', 'Collapse track list')}
          onClick={panelFlags.toggleTrackListCollapsed}
        >
          <SidebarToggleIcon />
        </button>
      </div>
      <div className={styles.rows} data-no-dnd-drag="true">
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={tracks.map((tr) => `track-${tr.index}`)} strategy={verticalListSortingStrategy}>
            {tracks.map((track, i) => (
              <TrackListRow
                key={track.index}
                track={track}
                arrayIndex={i}
                isSelected={trackList.isTrackSelected(track.index)}
                isCollapsed={collapsed}
                canReorder={canReorder}
                onOpenSettings={openSettings}
                onDeleteRequest={requestDelete}
              />
            ))}
          </SortableContext>
        </DndContext>
        {hasTracks ? (
          <button
            type="button"
            className={styles.addSmall}
            aria-label={t('trackPanelTools.addTrack', 'Add track')}
            title={t('trackPanelTools.addTrack', 'Add track')}
            data-action="add-track"
            onClick={mainWindowModals.openAddTrackModal}
          >
            <AddIcon />
          </button>
        ) : (
          <button
            type="button"
            className={styles.addLarge}
            aria-label={t('trackPanel.addInstrument.title', 'add instrument')}
            data-action="add-track"
            onClick={mainWindowModals.openAddTrackModal}
          >
            <AddIcon />
            <span className={styles.addText}>
              {collapsed ? t('trackPanel.addInstrument.shortTitle', 'add\ninstr.') : t('trackPanel.addInstrument.title', 'add instrument')}
            </span>
          </button>
        )}
      </div>
      {chainShown && <AudioInstrumentPanel />}
    </div>
  );
});
