import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { cx } from '../classNames';
import styles from './PanelFrame.module.css';

export type PanelHeaderButtonProps = ButtonHTMLAttributes<HTMLButtonElement>;

/** A button in a panel header; pressing it never starts dragging the panel. */
export const PanelHeaderButton = forwardRef<HTMLButtonElement, PanelHeaderButtonProps>(function PanelHeaderButton(
  { type = 'button', className, ...rest },
  ref,
) {
  // The drag opt-out comes after the caller's props so that no caller can switch it off.
  return <button ref={ref} type={type} {...rest} className={cx(styles.headerButton, className)} data-no-dnd-drag="true" />;
});
PanelHeaderButton.displayName = 'PanelHeaderButton';
