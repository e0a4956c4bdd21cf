import { forwardRef, type ButtonHTMLAttributes, type MouseEvent, type MouseEventHandler } from 'react';
import { cx } from '../classNames';
import styles from './Button.module.css';

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'> {
  isActive?: boolean;
  size?: 'large' | 'medium' | 'small';
  variant?: 'primary' | 'icon';
  type?: 'button' | 'submit' | 'reset';
  /** Preferred over onClick when both are given. */
  handleClick?: MouseEventHandler<HTMLButtonElement>;
  /** Keeps the focus where it is (the score) when the button is pressed with the mouse. */
  suppressFocusOnPointerDown?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  {
    isActive = false,
    disabled,
    size = 'large',
    variant = 'primary',
    type = 'button',
    handleClick,
    onClick,
    suppressFocusOnPointerDown = false,
    onMouseDown,
    className,
    children,
    ...rest
  },
  ref,
) {
  const mouseDown = suppressFocusOnPointerDown
    ? (event: MouseEvent<HTMLButtonElement>) => {
        event.preventDefault();
        onMouseDown?.(event);
      }
    : onMouseDown;
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled}
      className={cx(
        styles.button,
        styles[variant],
        styles[size],
        isActive && styles.isActive,
        disabled && styles.disabled,
        className,
      )}
      onClick={handleClick ?? onClick}
      onMouseDown={mouseDown}
      {...rest}
    >
      <span className={styles.content}>{children}</span>
    </button>
  );
});
Button.displayName = 'Button';
