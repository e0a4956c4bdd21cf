import type { ReactNode } from 'react';
import styles from './TrackDialogs.module.css';

interface NumberStepperProps {
  children: ReactNode;
  decreaseAriaLabel: string;
  increaseAriaLabel: string;
  onDecrease(): void;
  onIncrease(): void;
}

/** A value between a decrease and an increase button. */
export function NumberStepper({ children, decreaseAriaLabel, increaseAriaLabel, onDecrease, onIncrease }: NumberStepperProps) {
  return (
    <div className={styles.stepper}>
      <button type="button" className={styles.stepButton} aria-label={decreaseAriaLabel} onClick={onDecrease}>
        −
      </button>
      <span className={styles.stepValue}>{children}</span>
      <button type="button" className={styles.stepButton} aria-label={increaseAriaLabel} onClick={onIncrease}>
        +
      </button>
    </div>
  );
}
