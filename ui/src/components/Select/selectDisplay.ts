export interface SelectOption {
  value: string | number;
  label: string;
  /** A colour: the option is a colour choice and shows a dot. */
  hex?: string;
  disabled?: boolean;
}

type Present<T> = T extends null | undefined ? never : T;
const present = <T>(value: T): value is Present<T> => value !== undefined && value !== null && value !== '';

/** The option a value names; option values and the current value are compared as text. */
export function findSelectedOption(options: readonly SelectOption[], value: string | number | null | undefined) {
  if (!present(value)) return undefined;
  const text = String(value);
  return options.find((option) => String(option.value) === text);
}

/**
 * What the closed select shows: an explicit display text, else the chosen option's label, else the raw
 * value (so a value no option names is still visible), else the placeholder, else nothing.
 */
export function selectTriggerText(
  options: readonly SelectOption[],
  value: string | number | null | undefined,
  placeholder?: string,
  triggerDisplayValue?: string,
): string {
  if (present(triggerDisplayValue)) return triggerDisplayValue;
  const selected = findSelectedOption(options, value);
  if (selected) return selected.label;
  if (present(value)) return String(value);
  if (present(placeholder)) return placeholder;
  return '';
}
