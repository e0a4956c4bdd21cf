import { cx } from '../../components';
import styles from './PlayerPanel.module.css';

interface InstrumentInputSlotProps {
  className?: string;
}

/** Where the live instrument input's controls sit; the slot is kept so the panel's columns stay in place. */
export function InstrumentInputSlot({ className }: InstrumentInputSlotProps) {
  return <div className={cx(styles.instrumentInputSlot, className)} data-no-dnd-drag="true" />;
}
