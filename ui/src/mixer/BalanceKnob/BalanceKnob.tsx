// The rotary balance control of the track list and mixer strips, over a one-thumb slider primitive.
import { useState, type ComponentPropsWithoutRef, type CSSProperties, type MouseEvent } from 'react';
import * as SliderPrimitive from '@radix-ui/react-slider';
import { cx } from '../../components/classNames';
import { balanceGeometry, dragValue, snapToStep } from './balanceKnobMath';
import styles from './BalanceKnob.module.css';

type RootProps = Omit<
  ComponentPropsWithoutRef<typeof SliderPrimitive.Root>,
  'value' | 'defaultValue' | 'onValueChange' | 'min' | 'max' | 'step' | 'onDoubleClick' | 'className' | 'style'
>;

export interface BalanceKnobProps extends RootProps {
  value?: number;
  defaultValue?: number;
  onValueChange?: (value: number) => void;
  min?: number;
  max?: number;
  centerValue?: number;
  step?: number;
  disabled?: boolean;
  resetOnDoubleClick?: boolean;
  className?: string;
  style?: CSSProperties;
  onDoubleClick?: (event: MouseEvent<HTMLSpanElement>) => void;
}

const MARK_CENTER = '#0090FF';
const MARK_OFF_CENTER = '#0D74CE';
const DOT_CENTER = '#7C8087';
const DOT_OFF_CENTER = '#0D74CE';

export function BalanceKnob({
  value,
  defaultValue = 8,
  onValueChange,
  min = 0,
  max = 16,
  centerValue,
  step = 1,
  disabled = false,
  resetOnDoubleClick = true,
  className,
  style,
  onDoubleClick,
  ...rootProps
}: BalanceKnobProps) {
  const [ownValue, setOwnValue] = useState(defaultValue);
  const current = value ?? ownValue;
  const geometry = balanceGeometry(current, min, max, centerValue ?? (min + max) / 2);
  const atCenter = geometry.direction === 'center';

  const commit = (next: number) => {
    if (value === undefined) setOwnValue(next);
    onValueChange?.(next);
  };

  const knobStyle = {
    ...style,
    '--balance-fill-angle': `${geometry.fillAngle}deg`,
    '--balance-indicator-angle': `${geometry.indicatorAngle}deg`,
    '--balance-mark-color': atCenter ? MARK_CENTER : MARK_OFF_CENTER,
    '--balance-dot-color': atCenter ? DOT_CENTER : DOT_OFF_CENTER,
  } as CSSProperties;

  return (
    <SliderPrimitive.Root
      className={cx(styles.balanceKnob, styles[geometry.direction], disabled && styles.disabled, className)}
      style={knobStyle}
      data-direction={geometry.direction}
      min={min}
      max={max}
      step={step}
      disabled={disabled}
      value={[geometry.value]}
      onValueChange={(positions) => {
        if (positions.length === 0) return;
        commit(dragValue(geometry.value, positions[0], min, max, step));
      }}
      onDoubleClick={(event: MouseEvent<HTMLSpanElement>) => {
        if (!disabled && resetOnDoubleClick) commit(snapToStep(geometry.center, min, max, step));
        onDoubleClick?.(event);
      }}
      {...rootProps}
    >
      <SliderPrimitive.Track className={styles.track}>
        <SliderPrimitive.Range className={styles.range} />
      </SliderPrimitive.Track>
      <span className={styles.ring} aria-hidden>
        <span className={styles.ringBase} />
        <span className={styles.ringFill} />
        <span className={styles.indicator}>
          <span className={styles.mark} />
          <span className={styles.dot} />
        </span>
      </span>
      <SliderPrimitive.Thumb className={styles.thumb} />
    </SliderPrimitive.Root>
  );
}
