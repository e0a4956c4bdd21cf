import { forwardRef, useId, type ComponentPropsWithoutRef, type CSSProperties, type ElementRef, type ReactNode } from 'react';
import * as CheckboxPrimitive from '@radix-ui/react-checkbox';
import { cx } from '../classNames';
import { CheckboxCheckedIcon, CheckboxUncheckedIcon } from '../icons/checkboxIcons';
import styles from './Checkbox.module.css';

type PrimitiveProps = ComponentPropsWithoutRef<typeof CheckboxPrimitive.Root>;

export interface CheckboxProps extends Omit<PrimitiveProps, 'checked' | 'defaultChecked' | 'onCheckedChange'> {
  checked?: boolean;
  defaultChecked?: boolean;
  /** Told true for checked and false for anything else, never the primitive's indeterminate state. */
  onCheckedChange?: (checked: boolean) => void;
  label?: ReactNode;
  /** A clickable row: the label on the left, the box on the right. */
  row?: boolean;
  labelClassName?: string;
  size?: number;
  style?: CSSProperties;
}

export const Checkbox = forwardRef<ElementRef<typeof CheckboxPrimitive.Root>, CheckboxProps>(function Checkbox(
  { onCheckedChange, label, row = false, labelClassName, className, id, size = 16, style, ...rest },
  ref,
) {
  const generatedId = useId();
  const boxId = id ?? generatedId;
  const box = (
    <CheckboxPrimitive.Root
      ref={ref}
      id={boxId}
      className={cx(styles.root, className)}
      style={{ width: size, height: size, ...style }}
      onCheckedChange={(state) => onCheckedChange?.(state === true)}
      {...rest}
    >
      <CheckboxUncheckedIcon className={styles.unchecked} width={size} height={size} />
      <CheckboxPrimitive.Indicator className={styles.indicator}>
        <CheckboxCheckedIcon width={size} height={size} />
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  );
  if (!row) return box;
  return (
    <label className={styles.row} htmlFor={boxId}>
      {label !== undefined && label !== null && label !== '' ? <span className={cx(styles.label, labelClassName)}>{label}</span> : null}
      {box}
    </label>
  );
});
Checkbox.displayName = 'Checkbox';
