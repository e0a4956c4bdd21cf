// A dropdown menu of plain items, separators, switches and submenus on Radix's dropdown menu.
// In menu-bar mode it is not modal, and a press or focus on another menu title does not close it,
// so moving from one title to the next hands the menu over.
import type { ReactNode } from 'react';
import * as Menu from '@radix-ui/react-dropdown-menu';
import { Switch } from '../../components/Switch/Switch';
import { cx } from '../../components/classNames';
import styles from './DropdownMenu.module.css';

export interface PlainMenuItem {
  kind?: 'item';
  label: string;
  value: string;
  shortcut?: string;
  disabled?: boolean;
  className?: string;
  key?: string;
}

export type MenuItem =
  | PlainMenuItem
  | { kind: 'separator'; key: string }
  | { kind: 'switch'; key: string; label: string; value: string; checked: boolean; onCheckedChange(checked: boolean): void; disabled?: boolean }
  | { kind: 'submenu'; key: string; label: string; items: PlainMenuItem[] };

export interface DropdownMenuProps {
  trigger: ReactNode;
  items: MenuItem[];
  onItemSelect(value: string): void;
  open?: boolean;
  defaultOpen?: boolean;
  onOpenChange?(open: boolean): void;
  menuBarMode?: boolean;
  onTriggerPointerDown?(): void;
  disabled?: boolean;
  triggerClassName?: string;
  contentClassName?: string;
  side?: 'top' | 'right' | 'bottom' | 'left';
  align?: 'start' | 'center' | 'end';
  sideOffset?: number;
}

export const MENU_BAR_TRIGGER_ATTRIBUTE = 'data-velmor-menu-bar-trigger';

const onMenuBarTrigger = (target: EventTarget | null) =>
  target instanceof Element && target.closest(`[${MENU_BAR_TRIGGER_ATTRIBUTE}]`) !== null;

function PlainRow({ item, onItemSelect }: { item: PlainMenuItem; onItemSelect(value: string): void }) {
  return (
    <Menu.Item className={cx(styles.item, item.className)} disabled={item.disabled} onSelect={() => onItemSelect(item.value)}>
      <span>{item.label}</span>
      {item.shortcut && <span className={styles.shortcut}>{item.shortcut}</span>}
    </Menu.Item>
  );
}

function Rows({ items, onItemSelect }: { items: MenuItem[]; onItemSelect(value: string): void }) {
  return (
    <>
      {items.map((item) => {
        switch (item.kind) {
          case 'separator':
            return <Menu.Separator key={item.key} className={styles.separator} />;
          case 'switch':
            return (
              <Menu.Item key={item.key} className={styles.item} disabled={item.disabled} onSelect={(e) => e.preventDefault()}>
                <span>{item.label}</span>
                <Switch inline aria-label={item.label} checked={item.checked} disabled={item.disabled} onCheckedChange={item.onCheckedChange} />
              </Menu.Item>
            );
          case 'submenu':
            return (
              <Menu.Sub key={item.key}>
                <Menu.SubTrigger className={cx(styles.item, styles.subTrigger)}>
                  <span>{item.label}</span>
                  <span aria-hidden="true">→</span>
                </Menu.SubTrigger>
                <Menu.Portal>
                  <Menu.SubContent className={styles.content} sideOffset={4} alignOffset={-4}>
                    {item.items.map((sub) => (
                      <PlainRow key={sub.key ?? sub.value} item={sub} onItemSelect={onItemSelect} />
                    ))}
                  </Menu.SubContent>
                </Menu.Portal>
              </Menu.Sub>
            );
          default:
            return <PlainRow key={item.key ?? item.value} item={item} onItemSelect={onItemSelect} />;
        }
      })}
    </>
  );
}

export function DropdownMenu({
  trigger,
  items,
  onItemSelect,
  open,
  defaultOpen,
  onOpenChange,
  menuBarMode = false,
  onTriggerPointerDown,
  disabled,
  triggerClassName,
  contentClassName,
  side = 'bottom',
  align = 'start',
  sideOffset = 4,
}: DropdownMenuProps) {
  const keepForMenuBar = (e: { target: EventTarget | null; preventDefault(): void }) => {
    if (menuBarMode && onMenuBarTrigger(e.target)) e.preventDefault();
  };
  return (
    <Menu.Root open={open} defaultOpen={defaultOpen} onOpenChange={onOpenChange} modal={!menuBarMode}>
      <Menu.Trigger
        className={cx(styles.trigger, triggerClassName)}
        disabled={disabled}
        onPointerDown={onTriggerPointerDown}
        {...(menuBarMode ? { [MENU_BAR_TRIGGER_ATTRIBUTE]: '' } : {})}
      >
        {trigger}
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content
          className={cx(styles.content, contentClassName)}
          side={side}
          align={align}
          sideOffset={sideOffset}
          onPointerDownOutside={keepForMenuBar}
          onFocusOutside={keepForMenuBar}
        >
          <Rows items={items} onItemSelect={onItemSelect} />
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
