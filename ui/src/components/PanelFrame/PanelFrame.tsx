import type { ReactNode } from 'react';
import { cx } from '../classNames';
import styles from './PanelFrame.module.css';

export interface PanelFrameProps {
  title?: ReactNode;
  headerStart?: ReactNode;
  headerAction?: ReactNode;
  children?: ReactNode;
  className?: string;
  bodyClassName?: string;
}

/** The frame of an instrument panel; its header is the handle the dock drags the panel by. */
export function PanelFrame({ title, headerStart, headerAction, children, className, bodyClassName }: PanelFrameProps) {
  return (
    <section className={cx(styles.panel, className)}>
      <header className={styles.header} data-dnd-drag-handle="true">
        <div className={styles.headerStart}>{headerStart}</div>
        <div className={styles.headerTitle}>{title}</div>
        <div className={styles.headerEnd}>{headerAction}</div>
      </header>
      <div className={cx(styles.body, bodyClassName)}>{children}</div>
    </section>
  );
}
