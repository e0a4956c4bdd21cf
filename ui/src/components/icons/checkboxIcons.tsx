import type { SVGProps } from 'react';

export type CheckboxIconProps = SVGProps<SVGSVGElement>;

export function CheckboxCheckedIcon({ width = 16, height = 16, ...props }: CheckboxIconProps) {
  return (
    <svg width={width} height={height} viewBox="0 0 16 16" fill="none" aria-hidden focusable="false" {...props}>
      <rect x="0.5" y="0.5" width="15" height="15" rx="3.5" fill="#0090ff" stroke="#0090ff" />
      <path d="M4 8.25l2.75 2.75L12 5.5" stroke="#ffffff" strokeWidth="1.75" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function CheckboxUncheckedIcon({ width = 16, height = 16, ...props }: CheckboxIconProps) {
  return (
    <svg width={width} height={height} viewBox="0 0 16 16" fill="none" aria-hidden focusable="false" {...props}>
      <rect x="0.5" y="0.5" width="15" height="15" rx="3.5" stroke="#5a6165" />
    </svg>
  );
}
