import { forwardRef, useState, type ComponentPropsWithoutRef, type ElementRef, type ReactNode } from 'react';
import * as SelectPrimitive from '@radix-ui/react-select';
import { cx } from '../classNames';
import { ChevronDownIcon } from '../icons/ChevronDownIcon';
import { findSelectedOption, selectTriggerText, type SelectOption } from './selectDisplay';
import styles from './Select.module.css';

type RootProps = Omit<ComponentPropsWithoutRef<typeof SelectPrimitive.Root>, 'value' | 'defaultValue' | 'onValueChange' | 'children'>;

export interface SelectProps extends RootProps {
  options: readonly SelectOption[];
  value?: string | number | null;
  defaultValue?: string | number;
  onValueChange?: (value: string) => void;
  placeholder?: string;
  triggerDisplayValue?: string;
  valueColor?: string;
  icon?: ReactNode;
  iconPosition?: 'start' | 'end';
  arrowIconSize?: number;
  dropdownHeader?: ReactNode;
  dropdownHeaderClassName?: string;
  className?: string;
  contentClassName?: string;
  valueClassName?: string;
  arrowClassName?: string;
  dropdownClassName?: string;
  viewportClassName?: string;
  itemClassName?: string;
}

const LIST_OFFSET_PX = 4;
const WINDOW_EDGE_PX = 16;

export const Select = forwardRef<ElementRef<typeof SelectPrimitive.Trigger>, SelectProps>(function Select(
  {
    options,
    value,
    defaultValue,
    onValueChange,
    placeholder,
    triggerDisplayValue,
    valueColor,
    disabled,
    icon,
    iconPosition = 'start',
    arrowIconSize = 12,
    dropdownHeader,
    dropdownHeaderClassName,
    className,
    contentClassName,
    valueClassName,
    arrowClassName,
    dropdownClassName,
    viewportClassName,
    itemClassName,
    ...rootProps
  },
  ref,
) {
  // An uncontrolled select still has to know its value to show the chosen label in the trigger.
  const [ownValue, setOwnValue] = useState<string | undefined>(defaultValue === undefined ? undefined : String(defaultValue));
  const controlled = value !== undefined;
  const current = controlled ? value : ownValue;
  const selected = findSelectedOption(options, current);
  const text = selectTriggerText(options, current, placeholder, triggerDisplayValue);
  const colour = valueColor ?? selected?.hex;
  const iconNode = icon ? <span className={styles.icon}>{icon}</span> : null;

  return (
    <SelectPrimitive.Root
      {...rootProps}
      value={controlled ? (value === null ? '' : String(value)) : undefined}
      defaultValue={defaultValue === undefined ? undefined : String(defaultValue)}
      onValueChange={(next) => {
        if (!controlled) setOwnValue(next);
        onValueChange?.(next);
      }}
      disabled={disabled}
    >
      <SelectPrimitive.Trigger ref={ref} className={cx(styles.trigger, className)}>
        {iconPosition === 'start' ? iconNode : null}
        <span className={cx(styles.value, valueClassName)} style={colour ? { color: colour } : undefined}>
          {selected?.hex ? <span className={styles.colorDot} style={{ background: selected.hex }} /> : null}
          {text}
        </span>
        {iconPosition === 'end' ? iconNode : null}
        <SelectPrimitive.Icon className={cx(styles.arrow, arrowClassName)}>
          <ChevronDownIcon className={styles.arrowIcon} width={arrowIconSize} height={arrowIconSize} />
        </SelectPrimitive.Icon>
      </SelectPrimitive.Trigger>
      <SelectPrimitive.Portal>
        <SelectPrimitive.Content
          className={cx(styles.content, contentClassName)}
          position="popper"
          side="bottom"
          sideOffset={LIST_OFFSET_PX}
          collisionPadding={WINDOW_EDGE_PX}
        >
          <div className={cx(styles.contentWrapper, dropdownClassName)}>
            {dropdownHeader ? <div className={dropdownHeaderClassName}>{dropdownHeader}</div> : null}
            <SelectPrimitive.Viewport className={cx(styles.viewport, viewportClassName)}>
              {options.map((option) => (
                <SelectPrimitive.Item
                  key={String(option.value)}
                  value={String(option.value)}
                  disabled={option.disabled}
                  className={cx(styles.item, option.hex && styles.itemHex, itemClassName && styles.itemCustom, itemClassName)}
                >
                  {option.hex ? <span className={styles.colorDot} style={{ background: option.hex }} /> : null}
                  <SelectPrimitive.ItemText>{option.label}</SelectPrimitive.ItemText>
                </SelectPrimitive.Item>
              ))}
            </SelectPrimitive.Viewport>
          </div>
        </SelectPrimitive.Content>
      </SelectPrimitive.Portal>
    </SelectPrimitive.Root>
  );
});
Select.displayName = 'Select';
export type { SelectOption };
