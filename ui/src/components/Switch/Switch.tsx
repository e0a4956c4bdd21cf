import { forwardRef, type ComponentPropsWithoutRef, type CSSProperties, type ElementRef } from 'react';
import * as SwitchPrimitive from '@radix-ui/react-switch';
import { cx } from '../classNames';
import styles from './Switch.module.css';

export interface SwitchProps extends ComponentPropsWithoutRef<typeof SwitchPrimitive.Root> {
  /** Inside a menu row the switch keeps to the start of its box. */
  inline?: boolean;
  thumbClassName?: string;
  thumbStyle?: CSSProperties;
}

export const Switch = forwardRef<ElementRef<typeof SwitchPrimitive.Root>, SwitchProps>(function Switch(
  { className, inline = false, thumbClassName, thumbStyle, ...rest },
  ref,
) {
  return (
    <SwitchPrimitive.Root ref={ref} className={cx(styles.root, inline && styles.rootMenuAlign, className)} {...rest}>
      <SwitchPrimitive.Thumb className={cx(styles.thumb, thumbClassName)} style={thumbStyle} />
    </SwitchPrimitive.Root>
  );
});
Switch.displayName = 'Switch';
