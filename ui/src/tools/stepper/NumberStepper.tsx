import { useRef, useState, type ReactNode } from 'react';
import { cx } from '../../components/classNames';
import styles from './NumberStepper.module.css';

export interface NumberStepperProps {
  children?: ReactNode;
  editable?: boolean;
  value?: number;
  onValueChange?: (value: number) => void;
  min?: number;
  max?: number;
  inputAriaLabel?: string;
  onDecrease: () => void;
  onIncrease: () => void;
  decreaseAriaLabel: string;
  increaseAriaLabel: string;
  className?: string;
  valueClassName?: string;
}

/** A typed entry as the stepper reports it: rounded (halves up) and brought within the bounds; undefined when unreadable. */
export function committedStepperValue(text: string, min?: number, max?: number): number | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  const n = Number(trimmed);
  if (!Number.isFinite(n)) return undefined;
  let v = Math.floor(n + 0.5);
  if (min !== undefined && v < min) v = min;
  if (max !== undefined && v > max) v = max;
  return v;
}

const textOf = (value: number | undefined) => (value === undefined ? '' : String(value));

// A value between a decrease and an increase button; its owner holds the number and decides what a
// step does. In editable mode the value can be typed.
export function NumberStepper({
  children,
  editable = false,
  value,
  onValueChange,
  min,
  max,
  inputAriaLabel,
  onDecrease,
  onIncrease,
  decreaseAriaLabel,
  increaseAriaLabel,
  className,
  valueClassName,
}: NumberStepperProps) {
  const isEditable = editable && typeof value === 'number' && onValueChange !== undefined;
  const [entry, setEntry] = useState(textOf(value));
  const [shownValue, setShownValue] = useState(value);
  // A new value from the owner (a step, or its own normalising) replaces whatever was typed.
  if (value !== shownValue) {
    setShownValue(value);
    if (isEditable) setEntry(textOf(value));
  }

  const skipCommit = useRef(false);
  const commit = () => {
    if (skipCommit.current) {
      skipCommit.current = false;
      return;
    }
    if (!isEditable) return;
    const result = committedStepperValue(entry, min, max);
    if (result === undefined) {
      setEntry(textOf(value));
      return;
    }
    onValueChange?.(result);
    setEntry(String(result));
  };

  return (
    <div className={cx(styles.stepper, className)}>
      <button type="button" className={styles.button} aria-label={decreaseAriaLabel} onClick={onDecrease}>
        <svg width="12" height="12" viewBox="0 0 12 12" fill="none" aria-hidden="true">
          <path d="M7.5 2L3.5 6L7.5 10" stroke="#ECEDEE" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </button>
      <div className={cx(styles.value, valueClassName)}>
        {isEditable ? (
          <input
            type="number"
            className={styles.input}
            aria-label={inputAriaLabel}
            min={min}
            max={max}
            value={entry}
            onChange={(e) => setEntry(e.target.value)}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                commit();
                e.currentTarget.blur();
              } else if (e.key === 'Escape') {
                // Leaving must not commit the text typed before Escape.
                setEntry(textOf(value));
                skipCommit.current = true;
                e.currentTarget.blur();
                skipCommit.current = false;
              }
            }}
          />
        ) : (
          children
        )}
      </div>
      <button type="button" className={styles.button} aria-label={increaseAriaLabel} onClick={onIncrease}>
        <svg width="12" height="12" viewBox="0 0 12 12" fill="none" aria-hidden="true">
          <path d="M4.5 2L8.5 6L4.5 10" stroke="#ECEDEE" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </button>
    </div>
  );
}
