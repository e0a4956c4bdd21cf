// One track of the track list: order handle, icon, name (renamed in place), mute, solo, the
// effect chain button, volume and balance, and a context menu. The row keeps local copies of
// the mixer values so each control answers before the store does.
import { observer } from 'mobx-react-lite';
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent, type SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useSortable } from '@dnd-kit/sortable';
import { useRootStore } from '../../app/rootStoreContext';
import { FxIcon, Slider, cx } from '../../components';
import { BalanceKnob } from '../BalanceKnob/BalanceKnob';
import type { TrackListItem } from '../TrackListStore';
import { MAX_VOLUME_DB, MIN_VOLUME_DB, VOLUME_SLIDER_PIVOT, dbToTrackVolume, formatVolumeLabel, trackVolumeToDb } from '../volumeMapping';
import { trackIconForItem } from './trackIcon';
import styles from './TrackListPanel.module.css';

export interface TrackListRowProps {
  track: TrackListItem;
  arrayIndex: number;
  isSelected: boolean;
  isCollapsed: boolean;
  isFloating?: boolean;
  canReorder?: boolean;
  onOpenSettings(trackIndex: number): void;
  onDeleteRequest(trackIndex: number, name: string): void;
}

const stop = (e: SyntheticEvent) => e.stopPropagation();

export const TrackListRow = observer(function TrackListRow({
  track,
  arrayIndex,
  isSelected,
  isCollapsed,
  canReorder = true,
  onOpenSettings,
  onDeleteRequest,
}: TrackListRowProps) {
  const { t } = useTranslation('common');
  const { trackList, trackFxPanel, pluginChainUi } = useRootStore();
  const sortable = useSortable({ id: `track-${track.index}`, data: { type: 'track', index: track.index, accepts: ['track'] }, disabled: !canReorder });
  const [local, setLocal] = useState({ isMute: track.isMute, isSolo: track.isSolo, volume: track.volume, balance: track.balance });
  const [renaming, setRenaming] = useState<{ text: string; ready: boolean } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setLocal({ isMute: track.isMute, isSolo: track.isSolo, volume: track.volume, balance: track.balance });
  }, [track.isMute, track.isSolo, track.volume, track.balance]);

  useEffect(() => {
    if (!renaming || renaming.ready) return undefined;
    const id = requestAnimationFrame(() => {
      inputRef.current?.focus();
      inputRef.current?.select();
      setRenaming((r) => (r ? { ...r, ready: true } : r));
    });
    return () => cancelAnimationFrame(id);
  }, [renaming]);

  useEffect(() => {
    if (!menu) return undefined;
    const close = () => setMenu(null);
    window.addEventListener('pointerdown', close);
    return () => window.removeEventListener('pointerdown', close);
  }, [menu]);

  const commitRename = () => {
    if (!renaming?.ready) return;
    const name = renaming.text.trim();
    setRenaming(null);
    if (name !== '' && name !== track.name) trackList.setTrackName(track.index, name);
  };

  const fxOpen = trackFxPanel.isOpenForTrack(track.index);
  const toggleFx = () => {
    trackList.selectTrack(track.index);
    if (!fxOpen) pluginChainUi.openFromTrackList();
    trackFxPanel.toggleTrackFxPanel(track.index);
  };

  const setVolume = (db: number, commit: boolean) => {
    const volume = dbToTrackVolume(db);
    setLocal((l) => ({ ...l, volume }));
    trackList.setVolume(track.index, volume, commit ? {} : { recordUndo: false });
  };

  const style = {
    '--track-color': track.trackColor || 'red',
    transform: sortable.transform ? `translate3d(${sortable.transform.x}px, ${sortable.transform.y}px, 0)` : undefined,
    transition: sortable.transition,
  } as CSSProperties;
  const Icon = trackIconForItem(track);
  const position = (sortable.index >= 0 ? sortable.index : arrayIndex) + 1;
  const volumeGain = local.volume / 16;

  return (
    <div
      ref={sortable.setNodeRef}
      role="button"
      tabIndex={0}
      style={style}
      className={cx(
        styles.row,
        isSelected && styles.rowSelected,
        sortable.isDragging && styles.rowDragging,
        isCollapsed && styles.rowCollapsed,
        local.isMute && styles.rowMuted,
      )}
      data-track-index={track.index}
      data-track-name={track.name}
      onClick={() => trackList.selectTrack(track.index)}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          trackList.selectTrack(track.index);
        }
      }}
      onContextMenu={(e: MouseEvent) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <span
        className={styles.orderHandle}
        data-order-handle="true"
        title={canReorder ? t('trackPanelTools.reorderTrack', 'Drag to reorder') : undefined}
        {...(canReorder ? sortable.attributes : {})}
        {...(canReorder ? sortable.listeners : {})}
        onClick={stop}
      >
        {position}
      </span>
      <Icon className={styles.trackIcon} />
      {!isCollapsed &&
        (renaming ? (
          <input
            ref={inputRef}
            className={styles.nameInput}
            value={renaming.text}
            onClick={stop}
            onChange={(e) => setRenaming({ ...renaming, text: e.target.value })}
            onBlur={commitRename}
            onKeyDown={(e) => {
              e.stopPropagation();
              if (e.key === 'Enter') commitRename();
              if (e.key === 'Escape') setRenaming(null);
            }}
          />
        ) : (
          <span
            className={styles.name}
            onDoubleClick={(e) => {
              e.stopPropagation();
              setRenaming({ text: track.name, ready: false });
            }}
          >
            {track.name}
          </span>
        ))}
      <div className={styles.buttons}>
        <button
          type="button"
          className={cx(styles.toggle, local.isMute && styles.toggleMute)}
          aria-pressed={local.isMute}
          aria-label={t('trackPanel.row.muteAria', 'Mute')}
          data-action="mute"
          onClick={(e) => {
            e.stopPropagation();
            setLocal((l) => ({ ...l, isMute: !l.isMute }));
            trackList.toggleMute(track.index);
          }}
        >
          M
        </button>
        <button
          type="button"
          className={cx(styles.toggle, local.isSolo && styles.toggleSolo)}
          aria-pressed={local.isSolo}
          aria-label={t('trackPanel.row.soloAria', 'Solo')}
          data-action="solo"
          onClick={(e) => {
            e.stopPropagation();
            setLocal((l) => ({ ...l, isSolo: !l.isSolo }));
            trackList.toggleSolo(track.index);
          }}
        >
          S
        </button>
        {!isCollapsed && (
          <button
            type="button"
            className={cx(styles.toggle, fxOpen && styles.fxOpen, !fxOpen && trackFxPanel.trackHasEnabledPlugins(track.index) && styles.fxHasPlugins)}
            aria-pressed={fxOpen}
            aria-label={t('trackPanel.row.fxAria', 'Effects')}
            data-action="fx"
            onClick={(e) => {
              e.stopPropagation();
              toggleFx();
            }}
          >
            <FxIcon />
          </button>
        )}
      </div>
      {!isCollapsed && (
        <div className={styles.mix} data-no-dnd-drag="true" onClick={stop} onPointerDown={stop}>
          <div
            className={cx(styles.volume, local.isMute ? styles.volumeMuted : local.isSolo && styles.volumeSolo)}
            onDoubleClick={() => {
              setLocal((l) => ({ ...l, volume: 16 }));
              trackList.setVolume(track.index, 16);
            }}
          >
            <Slider
              min={MIN_VOLUME_DB}
              max={MAX_VOLUME_DB}
              step={1}
              visualPivotValue={0}
              visualPivotPercent={VOLUME_SLIDER_PIVOT}
              value={trackVolumeToDb(local.volume)}
              onValueChange={(db) => setVolume(db, false)}
              onValueCommit={(db) => setVolume(db, true)}
              thumbAriaLabel={t('trackPanel.row.volumeAria', { name: track.name, defaultValue: 'Track {{name}} volume' })}
              thumbTooltipContent={formatVolumeLabel(volumeGain)}
              thumbTooltipSide="bottom"
            />
          </div>
          <BalanceKnob
            value={local.balance}
            min={0}
            max={16}
            centerValue={8}
            onValueChange={(b) => {
              setLocal((l) => ({ ...l, balance: b }));
              trackList.setBalance(track.index, b);
            }}
          />
        </div>
      )}
      {menu && (
        <div className={styles.menu} style={{ left: menu.x, top: menu.y }} role="menu" onPointerDown={stop} onClick={stop}>
          <button type="button" role="menuitem" className={styles.menuItem} onClick={() => { setMenu(null); setRenaming({ text: track.name, ready: false }); }}>
            {t('trackContextMenu.rename', 'rename')}
          </button>
          <button type="button" role="menuitem" className={styles.menuItem} onClick={() => { setMenu(null); trackList.duplicateTrack(track.index); }}>
            {t('trackContextMenu.duplicate', 'duplicate')}
          </button>
          <button type="button" role="menuitem" className={styles.menuItem} onClick={() => { setMenu(null); onOpenSettings(track.index); }}>
            {t('trackContextMenu.settings', 'settings')}
          </button>
          <hr className={styles.menuDivider} />
          <button
            type="button"
            role="menuitem"
            className={cx(styles.menuItem, styles.menuDanger)}
            onClick={() => {
              setMenu(null);
              onDeleteRequest(track.index, track.name);
            }}
          >
            {t('trackContextMenu.delete', 'delete')}
          </button>
        </div>
      )}
    </div>
  );
});
