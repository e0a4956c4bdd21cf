// The edit-tools palette: every tool as a button showing whether the beat at the cursor carries it,
// with two dropdowns for the tremolo and tuplet variants. It only shows and reports; the score view
// applies what it reports.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type * as alphaTab from '@coderline/alphatab';
import { Tooltip } from '../../components/Tooltip/Tooltip';
import { cx } from '../../components/classNames';
import type { EditToolId } from '../../score/editing/editTools';
import { activeEditToolIds } from './activeEditToolIds';
import {
  editToolGridSlots,
  editToolIcons,
  editToolRowGroups,
  GRID_COLUMNS,
  labelFallback,
  slotOf,
  tremoloMenuIds,
  tupletMenuIds,
  type EditToolSlot,
} from './editToolCatalogue';
import { EditToolsMenu, type EditToolsMenuItem } from './EditToolsMenu';
import {
  adoptBeatChoices,
  chooseMenuItem,
  dropdownToolId,
  initialRememberedChoices,
  isEditToolUnavailableForMultiBeat,
  isItemUnavailable,
  type RememberedChoices,
} from './paletteRules';
import styles from './EditToolsPalette.module.css';

type Beat = alphaTab.model.Beat;

export interface EditToolContext {
  beat: Beat | null;
  tabString: number | null;
}

export interface EditToolsPaletteProps {
  beat: Beat | null;
  stringIndex: number | null;
  modelSyncVersion: number;
  onToolClick: (id: EditToolId, context: EditToolContext) => void;
  disabled?: boolean;
  multiBeatSelectionActive?: boolean;
  isPercussionTrack?: boolean;
  beatTextEditActive?: boolean;
  iconScale?: number;
  className?: string;
}

export const NARROW_LAYOUT_QUERY = '(max-width: 1714px)';

export function useNarrowLayout(): boolean {
  const [narrow, setNarrow] = useState(() => typeof window !== 'undefined' && window.matchMedia?.(NARROW_LAYOUT_QUERY).matches === true);
  useEffect(() => {
    const query = window.matchMedia?.(NARROW_LAYOUT_QUERY);
    if (!query) return undefined;
    const update = () => setNarrow(query.matches);
    update();
    query.addEventListener('change', update);
    return () => query.removeEventListener('change', update);
  }, []);
  return narrow;
}

type Menu = 'tremolo' | 'nTuplet';

interface ToolButtonProps {
  id: EditToolId;
  label: string;
  active: boolean;
  off: boolean;
  side: 'right' | 'bottom';
  iconScale: number;
  onClick: (id: EditToolId) => void;
}

// One tool; it draws again only when its own state changes, so a cursor move redraws few buttons.
const ToolButton = memo(function ToolButton({ id, label, active, off, side, iconScale, onClick }: ToolButtonProps) {
  const Icon = editToolIcons[id];
  return (
    <Tooltip
      side={side}
      content={label}
      trigger={
        <button
          type="button"
          className={cx(styles.tool, active && styles.active)}
          aria-label={label}
          aria-pressed={active}
          disabled={off}
          data-edit-tool={id}
          data-active={active || undefined}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            if (!off) onClick(id);
          }}
        >
          <Icon width={24} height={24} style={iconScale !== 1 ? { transform: `scale(${iconScale})` } : undefined} />
        </button>
      }
    />
  );
});

interface DropdownButtonProps {
  menu: Menu;
  choiceId: EditToolId;
  label: string;
  active: boolean;
  off: boolean;
  menuOpen: boolean;
  hidden: boolean;
  iconScale: number;
  onLeft: (menu: Menu) => void;
  onRight: (menu: Menu, e: ReactMouseEvent) => void;
}

const DropdownButton = memo(function DropdownButton({ menu, choiceId, label, active, off, menuOpen, hidden, iconScale, onLeft, onRight }: DropdownButtonProps) {
  const Icon = editToolIcons[choiceId];
  return (
    <button
      type="button"
      className={cx(styles.tool, active && styles.active, menuOpen && !active && styles.menuOpen, hidden && styles.hiddenAnchor)}
      aria-label={label}
      aria-pressed={active}
      aria-hidden={hidden || undefined}
      tabIndex={hidden ? -1 : undefined}
      disabled={off}
      data-edit-tool={menu}
      data-edit-tool-choice={choiceId}
      data-active={active || undefined}
      onMouseDown={(e) => {
        if (e.button === 0) e.preventDefault();
      }}
      onClick={() => onLeft(menu)}
      onContextMenu={(e) => onRight(menu, e)}
    >
      <Icon width={24} height={24} style={iconScale !== 1 ? { transform: `scale(${iconScale})` } : undefined} />
    </button>
  );
});

const DropdownCell = memo(function DropdownCell({ anchorRef, side, ...button }: DropdownButtonProps & { anchorRef: (el: HTMLDivElement | null) => void; side: 'right' | 'bottom' }) {
  return (
    <div className={styles.anchor} ref={anchorRef}>
      <Tooltip side={side} content={button.label} trigger={<DropdownButton {...button} />} />
    </div>
  );
});

const RowLabel = memo(function RowLabel({ id, label, dimmed, side }: { id: EditToolId; label: string; dimmed: boolean; side: 'right' | 'bottom' }) {
  const Icon = editToolIcons[id];
  return (
    <Tooltip
      side={side}
      content={label}
      trigger={
        <span role="img" aria-label={label} className={cx(styles.rowLabel, dimmed && styles.dimmed)} data-edit-tool-label={id}>
          <Icon width={24} height={24} />
        </span>
      }
    />
  );
});

export function EditToolsPalette({
  beat,
  stringIndex,
  modelSyncVersion,
  onToolClick,
  disabled = false,
  multiBeatSelectionActive = false,
  isPercussionTrack = false,
  beatTextEditActive = false,
  iconScale = 1,
  className,
}: EditToolsPaletteProps) {
  const { t } = useTranslation('common');
  const narrow = useNarrowLayout();
  const panelRef = useRef<HTMLDivElement | null>(null);
  const anchors = useRef<Partial<Record<Menu, HTMLDivElement | null>>>({});
  const [openMenu, setOpenMenu] = useState<Menu | null>(null);
  const [placed, setPlaced] = useState<{ menu: Menu; top: number; left: number } | null>(null);
  const floatingRef = useRef<HTMLDivElement | null>(null);
  const [remembered, setRemembered] = useState<RememberedChoices>(() => adoptBeatChoices(initialRememberedChoices, beat));

  // The active set follows the beat, the string and every committed edit.
  const active = useMemo(() => activeEditToolIds(beat, stringIndex), [beat, stringIndex, modelSyncVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  const [seen, setSeen] = useState({ beat, modelSyncVersion });
  if (seen.beat !== beat || seen.modelSyncVersion !== modelSyncVersion) {
    setSeen({ beat, modelSyncVersion });
    setRemembered(adoptBeatChoices(remembered, beat));
  }

  const availability = useMemo(
    () => ({ disabled, multiBeatSelectionActive, isPercussionTrack }),
    [disabled, multiBeatSelectionActive, isPercussionTrack],
  );
  const unavailable = useCallback((id: EditToolId) => isItemUnavailable(id, availability), [availability]);
  const context = useMemo<EditToolContext>(() => ({ beat, tabString: stringIndex }), [beat, stringIndex]);
  const label = useCallback((slot: EditToolSlot) => t(slot.titleKey, labelFallback(slot.titleKey)), [t]);
  const itemLabel = useCallback(
    (slot: EditToolSlot) => {
      const plain = label(slot);
      if (multiBeatSelectionActive && isEditToolUnavailableForMultiBeat(slot.id)) {
        return t('editTools.unavailableForMultiBeatSelection', '{{tool}} is unavailable for multi-beat selection', { tool: plain });
      }
      return plain;
    },
    [label, multiBeatSelectionActive, t],
  );

  const closeMenu = useCallback(() => setOpenMenu(null), []);
  // Playback or a multi-beat selection closes an open menu.
  if (openMenu && (disabled || multiBeatSelectionActive)) setOpenMenu(null);

  const placeMenu = useCallback(() => {
    const panel = panelRef.current;
    const anchor = openMenu ? anchors.current[openMenu] : null;
    if (!panel || !anchor) return;
    const p = panel.getBoundingClientRect();
    const a = anchor.getBoundingClientRect();
    setPlaced({ menu: openMenu as Menu, top: a.top - p.top, left: a.left - p.left });
  }, [openMenu]);

  useLayoutEffect(() => {
    if (!openMenu) return undefined;
    placeMenu();
    const panel = panelRef.current;
    const onDown = (e: PointerEvent) => {
      if (floatingRef.current && e.target instanceof Node && floatingRef.current.contains(e.target)) return;
      setOpenMenu(null);
    };
    document.addEventListener('pointerdown', onDown, true);
    window.addEventListener('resize', placeMenu);
    panel?.addEventListener('scroll', placeMenu, true);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('resize', placeMenu);
      panel?.removeEventListener('scroll', placeMenu, true);
    };
  }, [openMenu, placeMenu, narrow]);

  const sendDropdown = (menu: Menu) => {
    setOpenMenu(null);
    if (unavailable(menu)) return;
    onToolClick(dropdownToolId(menu, remembered), context);
  };
  const openDropdown = (menu: Menu, e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    if (unavailable(menu)) return;
    setOpenMenu(menu);
  };
  const choose = (menu: Menu, id: EditToolId) => {
    if (unavailable(id)) return;
    const choice = chooseMenuItem(menu, id, remembered, beat);
    if (!choice) return;
    setRemembered(choice.remembered);
    if (choice.send) onToolClick(choice.send, context);
    setOpenMenu(null);
  };

  const tooltipSide = narrow ? 'bottom' : 'right';

  const latestDropdown = useRef({ sendDropdown, openDropdown });
  useLayoutEffect(() => {
    latestDropdown.current = { sendDropdown, openDropdown };
  });
  const dropdownLeft = useCallback((menu: Menu) => latestDropdown.current.sendDropdown(menu), []);
  const dropdownRight = useCallback((menu: Menu, e: ReactMouseEvent) => latestDropdown.current.openDropdown(menu, e), []);
  const dropdownProps = (menu: Menu, copy: boolean): DropdownButtonProps => ({
    menu,
    choiceId: dropdownToolId(menu, remembered),
    label: itemLabel(slotOf(menu)),
    active: active.has(menu),
    off: unavailable(menu),
    menuOpen: openMenu === menu,
    hidden: !copy && openMenu === menu,
    iconScale,
    onLeft: dropdownLeft,
    onRight: dropdownRight,
  });
  const anchorRefs = useMemo(
    () => ({
      tremolo: (el: HTMLDivElement | null) => (anchors.current.tremolo = el),
      nTuplet: (el: HTMLDivElement | null) => (anchors.current.nTuplet = el),
    }),
    [],
  );

  // Clicks reach the latest handler and context without making every button draw again.
  const latest = useRef({ onToolClick, context });
  useLayoutEffect(() => {
    latest.current = { onToolClick, context };
  });
  const clickTool = useCallback((id: EditToolId) => latest.current.onToolClick(id, latest.current.context), []);

  // Labels and availability change with the language and the selection, not with each cursor move.
  const texts = useMemo(() => {
    const map = new Map<EditToolId, { slot: EditToolSlot; plain: string; shown: string; off: boolean }>();
    for (const id of editToolGridSlots) {
      if (id === null) continue;
      const slot = slotOf(id);
      map.set(id, { slot, plain: label(slot), shown: itemLabel(slot), off: unavailable(id) });
    }
    return map;
  }, [label, itemLabel, unavailable]);

  const renderItem = (id: EditToolId) => {
    const item = texts.get(id);
    if (!item) return null;
    const { slot } = item;
    if (!slot.interactive) return <RowLabel id={id} label={item.plain} dimmed={item.off} side={tooltipSide} />;
    if (id === 'tremolo' || id === 'nTuplet') return <DropdownCell {...dropdownProps(id, false)} anchorRef={anchorRefs[id]} side={tooltipSide} />;
    const isActive = active.has(id) || (id === 'text' && beatTextEditActive);
    return <ToolButton id={id} label={item.shown} active={isActive} off={item.off} side={tooltipSide} iconScale={iconScale} onClick={clickTool} />;
  };

  const menuItems = (ids: readonly EditToolId[]): EditToolsMenuItem[] =>
    ids.map((id) => ({ id, label: t(`editTools.${id}`, labelFallback(`editTools.${id}`)), Icon: editToolIcons[id] }));

  const gridRows = useMemo(() => {
    const rows: Array<Array<EditToolId | null>> = [];
    for (let i = 0; i < editToolGridSlots.length; i += GRID_COLUMNS) rows.push(editToolGridSlots.slice(i, i + GRID_COLUMNS));
    return rows;
  }, []);
  const slotIds = useMemo(() => new Set(editToolGridSlots.filter((id): id is EditToolId => id !== null)), []);

  return (
    <div
      ref={panelRef}
      className={cx(styles.panel, narrow ? styles.horizontal : styles.vertical, disabled && styles.disabled, openMenu && styles.panelMenuOpen, className)}
      data-edit-tools-palette=""
      data-layout={narrow ? 'rows' : 'grid'}
    >
      {narrow ? (
        <div className={styles.rows}>
          {editToolRowGroups.map((row, r) => (
            <div key={r} className={styles.row}>
              {row
                .map((group) => group.filter((id) => slotIds.has(id)))
                .filter((group) => group.length > 0)
                .map((group, g) => (
                  <div key={g} className={cx(styles.group, g > 0 && styles.groupDivided)}>
                    {group.map((id) => (
                      <div key={id} className={styles.cell}>
                        {renderItem(id)}
                      </div>
                    ))}
                  </div>
                ))}
            </div>
          ))}
        </div>
      ) : (
        <div className={styles.grid} style={{ gridTemplateColumns: `repeat(${GRID_COLUMNS}, 1fr)` }}>
          {gridRows.map((row, r) => [
            ...row.map((id, c) => (
              <div key={`${r}-${c}`} className={styles.cell}>
                {id ? renderItem(id) : null}
              </div>
            )),
            r < gridRows.length - 1 ? <div key={`d${r}`} className={styles.gridDivider} /> : null,
          ])}
        </div>
      )}
      {openMenu && (
        <>
          <button type="button" className={styles.overlay} aria-label={t('editTools.closeDropdownMenu', 'Close menu')} tabIndex={-1} onMouseDown={(e) => e.preventDefault()} onClick={closeMenu} />
          {placed?.menu === openMenu && (
            <div ref={floatingRef} className={styles.floating} style={{ top: placed.top, left: placed.left }} data-edit-tools-dropdown={openMenu}>
              <DropdownButton {...dropdownProps(openMenu, true)} />
              {openMenu === 'tremolo' ? (
                <EditToolsMenu items={menuItems(tremoloMenuIds)} selectedId={dropdownToolId('tremolo', remembered)} onSelect={(id) => choose('tremolo', id)} />
              ) : (
                <EditToolsMenu items={menuItems(tupletMenuIds)} variant="iconOnly" selectedId={dropdownToolId('nTuplet', remembered)} onSelect={(id) => choose('nTuplet', id)} />
              )}
            </div>
          )}
        </>
      )}
    </div>
  );
}
