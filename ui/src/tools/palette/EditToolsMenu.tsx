import type { ComponentType, SVGProps } from 'react';
import { cx } from '../../components/classNames';
import styles from './EditToolsMenu.module.css';

export interface EditToolsMenuItem {
  id: string;
  label: string;
  Icon: ComponentType<SVGProps<SVGSVGElement>>;
}

export interface EditToolsMenuProps {
  items: readonly EditToolsMenuItem[];
  onSelect: (id: string) => void;
  selectedId?: string;
  className?: string;
  variant?: 'default' | 'iconOnly';
}

// The dropdown list of a palette button: one option per variant of the tool.
export function EditToolsMenu({ items, onSelect, selectedId, className, variant = 'default' }: EditToolsMenuProps) {
  const iconOnly = variant === 'iconOnly';
  return (
    <div role="listbox" className={cx(styles.menu, iconOnly && styles.iconOnly, className)}>
      {items.map(({ id, label, Icon }) => (
        <button
          key={id}
          type="button"
          role="option"
          aria-selected={id === selectedId}
          aria-label={label}
          title={label}
          data-edit-tool-option={id}
          className={cx(styles.option, id === selectedId && styles.selected)}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onSelect(id)}
        >
          <span className={styles.icon}>
            <Icon width={24} height={24} />
          </span>
          {!iconOnly && <span className={styles.label}>{label}</span>}
        </button>
      ))}
    </div>
  );
}
