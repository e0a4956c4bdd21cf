// What the speed select shows: the presets, and the current speed first when it is none of them.
export interface SpeedOption {
  value: string;
  label: string;
}

export const speedOptions: readonly SpeedOption[] = [
  { value: '0.5', label: '0.5x' },
  { value: '0.75', label: '0.75x' },
  { value: '1', label: '1.0x' },
  { value: '1.25', label: '1.25x' },
  { value: '1.5', label: '1.5x' },
];

export type SpeedValueSize = 'normal' | 'small' | 'extraSmall';

export interface SpeedDisplay {
  valueText: string;
  triggerText: string;
  options: readonly SpeedOption[];
  size: SpeedValueSize;
}

export function speedDisplay(speed: number): SpeedDisplay {
  const s = Number.isFinite(speed) ? Math.round(speed * 1000) / 1000 : 1;
  const valueText = String(s);
  // The trigger is narrow: .75x rather than 0.75x.
  const triggerText = s > 0 && s < 1 ? `${valueText.replace(/^0/, '')}x` : `${valueText}x`;
  const options = speedOptions.some((o) => o.value === valueText)
    ? speedOptions
    : [{ value: valueText, label: triggerText }, ...speedOptions];
  const size: SpeedValueSize = triggerText.length > 4 ? 'extraSmall' : triggerText.length > 2 ? 'small' : 'normal';
  return { valueText, triggerText, options, size };
}
