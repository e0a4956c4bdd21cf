// The My Library folder tabs: one per library folder, the ones that do not fit in a drop-down.
import { observer } from 'mobx-react-lite';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Select, cx } from '../components';
import { useRootStore } from '../app/rootStoreContext';
import { fileNameOfPath, pathsEqual } from '../score/paths';
import { computeFolderOverflow, type FolderOverflow } from './folderOverflow';
import { BinIcon, CrossIcon } from './libraryIcons';
import { closeAllFolders, moveFolderToFront, removeFolder } from './libraryFolderActions';
import styles from './Library.module.css';

function FolderTab({ path, selected, measuring = false, onSelect, onRemove }: { path: string; selected: boolean; measuring?: boolean; onSelect?: () => void; onRemove?: () => void }) {
  const { t } = useTranslation();
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onSelect?.();
    }
  };
  return (
    <div
      role={measuring ? undefined : 'tab'}
      aria-selected={measuring ? undefined : selected}
      tabIndex={measuring ? -1 : 0}
      className={cx(styles.folderTab, selected && styles.folderTabSelected)}
      onClick={onSelect}
      onKeyDown={onKey}
      title={path}
      data-folder-tab={measuring ? undefined : path}
    >
      <span className={styles.folderLabel}>{fileNameOfPath(path) || path}</span>
      {selected && (
        <button
          type="button"
          className={styles.folderClose}
          aria-label={t('library.removeFolderAria')}
          tabIndex={measuring ? -1 : 0}
          onClick={(e) => {
            e.stopPropagation();
            onRemove?.();
          }}
        >
          <CrossIcon />
        </button>
      )}
    </div>
  );
}

export const FolderStrip = observer(function FolderStrip() {
  const { t } = useTranslation();
  const root = useRootStore();
  const folders = root.userSettings.settings.libraryDirectories;
  const active = root.library.activePath;
  const stripRef = useRef<HTMLDivElement>(null);
  const measureRef = useRef<HTMLDivElement>(null);
  const [layout, setLayout] = useState<FolderOverflow>({ overflow: false, visibleCount: folders.length });
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const isSelected = (path: string) => active !== null && pathsEqual(path, active);

  useLayoutEffect(() => {
    const strip = stripRef.current;
    if (!strip) return undefined;
    const measure = () => {
      const copy = measureRef.current;
      if (!copy || copy.children.length !== folders.length) return;
      const widths = Array.from(copy.children, (child) => (child as HTMLElement).getBoundingClientRect().width);
      const next = computeFolderOverflow(widths, strip.getBoundingClientRect().width);
      setLayout((prev) => (prev.overflow === next.overflow && prev.visibleCount === next.visibleCount ? prev : next));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(strip);
    return () => observer.disconnect();
  }, [folders, active]);

  useEffect(() => {
    if (!menuAt) return undefined;
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== 'Escape') return;
      if (e.type === 'mousedown' && menuRef.current?.contains(e.target as Node)) return;
      setMenuAt(null);
    };
    // Attached one tick later so that the click that opened the menu does not close it.
    const timer = window.setTimeout(() => {
      window.addEventListener('mousedown', close, true);
      window.addEventListener('keydown', close, true);
    }, 0);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener('mousedown', close, true);
      window.removeEventListener('keydown', close, true);
    };
  }, [menuAt]);

  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    if (folders.length > 0) setMenuAt({ x: e.clientX, y: e.clientY });
  };

  const visibleCount = layout.overflow ? Math.min(layout.visibleCount, folders.length) : folders.length;
  const visible = folders.slice(0, visibleCount);
  const hidden = folders.slice(visibleCount);
  const hiddenSelected = hidden.find(isSelected);

  return (
    <div className={styles.folderRow} onContextMenu={onContextMenu}>
      <div ref={measureRef} className={styles.folderMeasure} aria-hidden="true">
        {folders.map((path) => (
          <FolderTab key={path} path={path} selected={isSelected(path)} measuring />
        ))}
      </div>
      <div ref={stripRef} role="tablist" aria-label={t('library.foldersAria')} className={cx(styles.folderStrip, hidden.length > 0 && styles.folderStripShared)}>
        {visible.map((path) => (
          <FolderTab
            key={path}
            path={path}
            selected={isSelected(path)}
            onSelect={() => root.library.selectDirectory(path)}
            onRemove={() => void removeFolder(root, path)}
          />
        ))}
      </div>
      {hidden.length > 0 && (
        <Select
          className={styles.folderOverflow}
          options={hidden.map((path) => ({ value: path, label: fileNameOfPath(path) || path }))}
          value={hiddenSelected ?? ''}
          placeholder=""
          triggerDisplayValue=""
          arrowIconSize={12}
          onValueChange={(path) => void moveFolderToFront(root, path)}
        />
      )}
      {menuAt && (
        <div ref={menuRef} className={styles.contextMenu} role="menu" style={{ left: menuAt.x + 8, top: menuAt.y }}>
          <button
            type="button"
            role="menuitem"
            className={styles.contextItem}
            onClick={() => {
              setMenuAt(null);
              void closeAllFolders(root);
            }}
          >
            <BinIcon />
            {t('library.closeAllFolders')}
          </button>
        </div>
      )}
    </div>
  );
});
