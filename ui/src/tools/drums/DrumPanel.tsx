// The dockable drum panel: the list of percussion articulations (when expanded), the kit staff and
// the pads, all lit by what the shown beat holds; clicks place, right clicks remove.
import { useEffect, useMemo, type MouseEvent } from 'react';
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { isFloatingWindow } from '../../app/boot/windowKind';
import { useFloatingPanelCollapseSize } from '../../app/floating/useFloatingPanelMirror';
import { CollapseIcon, ExpandIcon, PanelFrame, PanelHeaderButton, cx } from '../../components';
import { drumPadForKeyEvent, drumPads, drumPadShortcut, padMatchesAnyArticulation } from '../drumPads';
import { idI18nKey } from '../fretboardViewRules';
import { DrumKitStaff } from './DrumKitStaff';
import { drumMidiListColumns } from './drumPanelTables';
import { drumPadPicture } from './drumPictures';
import styles from './DrumPanel.module.css';

export interface DrumPanelSnapshot {
  isVisible: boolean;
  isCollapsed: boolean;
  activeArticulationIds: number[];
  canEdit: boolean;
}

function readMirror(value: unknown): Partial<DrumPanelSnapshot> | null {
  return value !== null && typeof value === 'object' ? (value as Partial<DrumPanelSnapshot>) : null;
}

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('[role="dialog"]')) return true;
  const html = target as HTMLElement;
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || html.isContentEditable === true;
}

export const DrumPanel = observer(function DrumPanel() {
  const { t } = useTranslation('common');
  const translate = t as unknown as (key: string, fallback: string) => string;
  const { percussion, playerBar, panelFlags, floatingMirror } = useRootStore();
  const floating = isFloatingWindow();
  const mirror = floating ? readMirror(floatingMirror.get('drumPanel')) : null;
  const canEdit = mirror && typeof mirror.canEdit === 'boolean' ? mirror.canEdit : panelFlags.isEditToolsActive && !playerBar.isPlaying;
  const collapsed = mirror && typeof mirror.isCollapsed === 'boolean' ? mirror.isCollapsed : percussion.isCollapsed;
  const activeIds = mirror && Array.isArray(mirror.activeArticulationIds) ? mirror.activeArticulationIds : percussion.activeArticulationIds;
  const active = useMemo(() => new Set(activeIds), [activeIds]);
  const shown = floating || percussion.isVisible;
  useFloatingPanelCollapseSize('drumPanel', { collapsed });

  useEffect(() => {
    if (!floating || !shown || !canEdit) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (isTypingTarget(event.target)) return;
      const pad = drumPadForKeyEvent(event);
      if (!pad) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      percussion.placeOrToggleArticulationAtCursor(pad.articulationId);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [floating, shown, canEdit, percussion]);

  if (!shown) return null;
  const place = (id: number) => {
    if (canEdit) percussion.placeOrToggleArticulationAtCursor(id);
  };
  const remove = (id: number, event: MouseEvent) => {
    if (!canEdit) return;
    event.preventDefault();
    percussion.removeArticulationAtCursor(id);
  };
  const collapseLabel = collapsed ? translate('drumPanel.expand', 'Expand drum panel') : translate('drumPanel.collapse', 'Collapse drum panel');
  return (
    <div data-panel="drumPanel" className={cx(canEdit && styles.editable)}>
      <PanelFrame
        title={translate('drumPanel.title', 'Drums & Percussion')}
        bodyClassName={styles.body}
        headerAction={
          <PanelHeaderButton aria-label={collapseLabel} title={collapseLabel} aria-pressed={collapsed} data-active={collapsed || undefined} onClick={percussion.toggleCollapsed}>
            {collapsed ? <ExpandIcon /> : <CollapseIcon />}
          </PanelHeaderButton>
        }
      >
        {!collapsed && (
          <div className={styles.list} aria-label={translate('drumPanel.midiListAria', 'AlphaTab percussion articulations')} data-drum-list="">
            {drumMidiListColumns.map((column) => (
              <ul key={column[0].id} className={styles.column}>
                {column.map((entry) => (
                  <li key={entry.id}>
                    <button
                      type="button"
                      className={cx(styles.entry, active.has(entry.id) && styles.lit)}
                      disabled={!canEdit}
                      data-articulation={entry.id}
                      data-lit={active.has(entry.id) || undefined}
                      onClick={() => place(entry.id)}
                      onContextMenu={(event) => remove(entry.id, event)}
                    >
                      {entry.id} - {entry.label}
                    </button>
                  </li>
                ))}
              </ul>
            ))}
          </div>
        )}
        <div className={styles.staff}>
          <div className={styles.track}>
            <DrumKitStaff
              activeArticulationIds={active}
              canEdit={canEdit}
              ariaLabel={translate('drumPanel.staffAria', 'Drum staff')}
              onArticulationClick={place}
              onArticulationContextMenu={remove}
            />
          </div>
        </div>
        <div className={styles.pads} aria-label={translate('drumPanel.padsAria', 'Drum kit pads')}>
          <div className={cx(styles.track, styles.padRow)}>
            {drumPads.map((pad) => {
              const lit = padMatchesAnyArticulation(pad, active);
              const text = translate(`drumPanel.pads.${idI18nKey(pad.id)}`, pad.label);
              return (
                <button
                  key={pad.id}
                  type="button"
                  className={cx(styles.pad, lit && styles.lit)}
                  disabled={!canEdit}
                  aria-label={text}
                  data-pad={pad.id}
                  data-lit={lit || undefined}
                  onClick={() => place(pad.articulationId)}
                  onContextMenu={(event) => remove(pad.articulationId, event)}
                >
                  <span className={styles.shortcut}>{drumPadShortcut(pad)}</span>
                  <span className={styles.tile}>{drumPadPicture(pad.id)}</span>
                  <span className={styles.padText}>{text}</span>
                </button>
              );
            })}
          </div>
        </div>
      </PanelFrame>
    </div>
  );
});
