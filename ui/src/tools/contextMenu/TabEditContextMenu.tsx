import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import * as Menu from '@radix-ui/react-dropdown-menu';
import styles from './TabEditContextMenu.module.css';

export type TabEditMenuAction = 'cut' | 'copy' | 'paste' | 'insertBar' | 'clearBars';

export interface TabEditContextMenuProps {
  open: boolean;
  anchorPoint: { x: number; y: number } | null;
  pasteDisabled?: boolean;
  onOpenChange: (open: boolean) => void;
  onSelectFret: (fret: number) => void;
  onAction: (action: TabEditMenuAction) => void;
}

const FRETS = Array.from({ length: 25 }, (_, i) => i);

const line = { stroke: 'currentColor', strokeWidth: 1, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const, fill: 'none' };
const icon = (drawing: JSX.Element) => (
  <svg width={12} height={12} viewBox="0 0 12 12" aria-hidden="true" focusable="false">
    {drawing}
  </svg>
);
const icons: Record<Exclude<TabEditMenuAction, never>, JSX.Element> = {
  cut: icon(
    <>
      <circle cx="3" cy="9" r="1.6" {...line} />
      <circle cx="9" cy="9" r="1.6" {...line} />
      <path d="M4.2 7.8L9 1.5M7.8 7.8L3 1.5" {...line} />
    </>,
  ),
  copy: icon(
    <>
      <rect x="1.5" y="1.5" width="6.5" height="6.5" rx="1" {...line} />
      <rect x="4" y="4" width="6.5" height="6.5" rx="1" {...line} />
    </>,
  ),
  paste: icon(
    <>
      <rect x="2" y="2" width="8" height="9" rx="1" {...line} />
      <path d="M4.5 1h3v2h-3z" {...line} />
    </>,
  ),
  insertBar: icon(
    <>
      <path d="M6.5 10.5H2.5a1 1 0 01-1-1v-7a1 1 0 011-1h5a1 1 0 011 1V6" {...line} />
      <path d="M9 7.5v3.5M7.25 9.25h3.5" {...line} />
    </>,
  ),
  clearBars: icon(
    <>
      <path d="M6.5 10.5H2.5a1 1 0 01-1-1v-7a1 1 0 011-1h5a1 1 0 011 1V6" {...line} />
      <path d="M7.5 8l2.5 2.5M10 8l-2.5 2.5" {...line} />
    </>,
  ),
};

// The score's right-click menu in edit mode: a fret for the cursor's string, and the bar operations.
// It only reports; the score view carries the choices out.
export function TabEditContextMenu({ open, anchorPoint, pasteDisabled = false, onOpenChange, onSelectFret, onAction }: TabEditContextMenuProps) {
  const { t, i18n } = useTranslation('common');
  const fretLabels = useMemo(
    () => FRETS.map((fret) => t('tabEditContextMenu.fretItem', '{{fret}}', { fret })),
    // Built again only when the language changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [i18n.language, t],
  );
  const item = (action: TabEditMenuAction, label: string, disabled = false) => (
    <Menu.Item className={styles.item} disabled={disabled} onSelect={() => onAction(action)} data-tab-edit-action={action}>
      {icons[action]}
      <span>{label}</span>
    </Menu.Item>
  );
  return (
    <Menu.Root open={open && anchorPoint !== null} onOpenChange={onOpenChange} modal={false}>
      <Menu.Trigger asChild>
        <div className={styles.anchor} style={{ left: anchorPoint?.x ?? 0, top: anchorPoint?.y ?? 0 }} aria-hidden="true" tabIndex={-1} />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content
          className={styles.menu}
          side="right"
          align="start"
          sideOffset={0}
          collisionPadding={4}
          onCloseAutoFocus={(e) => e.preventDefault()}
          data-tab-edit-context-menu=""
        >
          <Menu.Sub>
            <Menu.SubTrigger className={`${styles.item} ${styles.subTrigger}`}>
              <span>{t('tabEditContextMenu.note', 'Note')}</span>
              <svg width={6} height={5} viewBox="0 0 6 5" aria-hidden="true" focusable="false">
                <path d="M0 0l6 2.5L0 5z" fill="currentColor" />
              </svg>
            </Menu.SubTrigger>
            <Menu.Portal>
              <Menu.SubContent className={`${styles.menu} ${styles.sub}`} sideOffset={4} data-tab-edit-fret-menu="">
                {FRETS.map((fret) => (
                  <Menu.Item key={fret} className={`${styles.item} ${styles.fret}`} onSelect={() => onSelectFret(fret)} data-fret={fret}>
                    {fretLabels[fret]}
                  </Menu.Item>
                ))}
              </Menu.SubContent>
            </Menu.Portal>
          </Menu.Sub>
          <Menu.Separator className={styles.separator} />
          {item('cut', t('tabEditContextMenu.cut', 'Cut'))}
          {item('copy', t('tabEditContextMenu.copy', 'Copy'))}
          {item('paste', t('tabEditContextMenu.paste', 'Paste'), pasteDisabled)}
          <Menu.Separator className={styles.separator} />
          {item('insertBar', t('tabEditContextMenu.insertBar', 'Insert a Bar'))}
          {item('clearBars', t('tabEditContextMenu.clearBars', 'Clear Bars'))}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
