export * from './playerIcons';
export * from './trackIcons';
export * from './toolIcons';
export * from './techniqueIcons';
export * from './checkboxIcons';
export { ConnectionDot, type ConnectionDotProps } from './ConnectionDot';
export { FaderThumbIcon, type FaderThumbIconProps } from './FaderThumbIcon';
export { ChevronDownIcon } from './ChevronDownIcon';
export type { ActiveIconProps, IconProps } from './makeIcon';
