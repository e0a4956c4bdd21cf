import type { HTMLAttributes } from 'react';
import { cx } from '../classNames';
import styles from './Loader.module.css';

export type LoaderProps = HTMLAttributes<HTMLSpanElement>;

/** The busy indicator: a dashed ring whose gap runs round after a small dot. */
export function Loader({ className, ...rest }: LoaderProps) {
  return (
    <span className={cx(styles.loader, className)} aria-hidden="true" {...rest}>
      <svg viewBox="0 0 80 80" width="100%" height="100%" focusable="false">
        <circle cx="40" cy="40" r="32" />
      </svg>
    </span>
  );
}
