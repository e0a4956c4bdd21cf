import { forwardRef, useMemo, useState, type ComponentPropsWithoutRef, type CSSProperties, type ElementRef, type ReactNode } from 'react';
import * as SliderPrimitive from '@radix-ui/react-slider';
import { useTranslation } from 'react-i18next';
import { cx } from '../classNames';
import { Tooltip } from '../Tooltip/Tooltip';
import { sliderMapping } from './sliderPivot';
import styles from './Slider.module.css';

type RootProps = Omit<
  ComponentPropsWithoutRef<typeof SliderPrimitive.Root>,
  'value' | 'defaultValue' | 'onValueChange' | 'onValueCommit' | 'min' | 'max' | 'step' | 'children'
>;

export interface SliderProps extends RootProps {
  value?: number;
  defaultValue?: number;
  onValueChange?: (value: number) => void;
  onValueCommit?: (value: number) => void;
  min?: number;
  max?: number;
  step?: number;
  /** With visualPivotPercent: the value drawn at that fraction of the track. */
  visualPivotValue?: number;
  visualPivotPercent?: number;
  thumbAriaLabel?: string;
  thumbChildren?: ReactNode;
  thumbTooltipContent?: ReactNode;
  thumbTooltipSide?: 'top' | 'right' | 'bottom' | 'left';
  thumbTooltipSideOffset?: number;
  trackClassName?: string;
  rangeClassName?: string;
  thumbClassName?: string;
  trackStyle?: CSSProperties;
  rangeStyle?: CSSProperties;
  thumbStyle?: CSSProperties;
}

export const Slider = forwardRef<ElementRef<typeof SliderPrimitive.Root>, SliderProps>(function Slider(
  {
    value,
    defaultValue = 0,
    onValueChange,
    onValueCommit,
    min = 0,
    max = 100,
    step = 1,
    visualPivotValue,
    visualPivotPercent,
    thumbAriaLabel,
    thumbChildren,
    thumbTooltipContent,
    thumbTooltipSide = 'bottom',
    thumbTooltipSideOffset = 8,
    className,
    trackClassName,
    rangeClassName,
    thumbClassName,
    trackStyle,
    rangeStyle,
    thumbStyle,
    ...rootProps
  },
  ref,
) {
  const { t } = useTranslation('common');
  const mapping = useMemo(() => sliderMapping(min, max, visualPivotValue, visualPivotPercent), [min, max, visualPivotValue, visualPivotPercent]);
  const single = (positions: number[]) => mapping.toValue(positions.length ? positions[0] : min);
  // Assistive technology hears the value (0 dB), not the track position the primitive works on.
  const [ownValue, setOwnValue] = useState(defaultValue);
  const spokenValue = value ?? ownValue;

  const thumb = (
    <SliderPrimitive.Thumb
      className={cx(styles.thumb, thumbClassName)}
      style={thumbStyle}
      aria-label={thumbAriaLabel ?? t('commonUi.sliderThumb', 'Slider thumb')}
      aria-valuenow={spokenValue}
    >
      {thumbChildren}
    </SliderPrimitive.Thumb>
  );

  return (
    <SliderPrimitive.Root
      ref={ref}
      className={cx(styles.root, className)}
      min={min}
      max={max}
      step={step}
      value={value === undefined ? undefined : [mapping.toPosition(value)]}
      defaultValue={[mapping.toPosition(defaultValue)]}
      onValueChange={(positions) => {
        const next = single(positions);
        if (value === undefined) setOwnValue(next);
        onValueChange?.(next);
      }}
      onValueCommit={onValueCommit ? (positions) => onValueCommit(single(positions)) : undefined}
      {...rootProps}
    >
      <SliderPrimitive.Track className={cx(styles.track, trackClassName)} style={trackStyle}>
        <SliderPrimitive.Range className={cx(styles.range, rangeClassName)} style={rangeStyle} />
      </SliderPrimitive.Track>
      {thumbTooltipContent ? (
        <Tooltip
          trigger={thumb}
          content={thumbTooltipContent}
          side={thumbTooltipSide}
          sideOffset={thumbTooltipSideOffset}
          persistWhilePressing
        />
      ) : (
        thumb
      )}
    </SliderPrimitive.Root>
  );
});
Slider.displayName = 'Slider';
