import { Select } from '../../components';
import { speedDisplay } from './speedDisplay';
import styles from './SpeedSelect.module.css';

interface SpeedSelectProps {
  speed: number;
  onSpeedChange: (speed: number) => void;
}

export function SpeedSelect({ speed, onSpeedChange }: SpeedSelectProps) {
  const shown = speedDisplay(speed);
  const valueClass =
    shown.size === 'extraSmall' ? styles.speedSelectValueXs : shown.size === 'small' ? styles.speedSelectValueSm : styles.speedSelectValue;
  return (
    <Select
      options={shown.options}
      value={shown.valueText}
      triggerDisplayValue={shown.triggerText}
      onValueChange={(value) => onSpeedChange(Number(value))}
      className={styles.speedSelectTrigger}
      valueClassName={valueClass}
      arrowIconSize={8}
    />
  );
}
