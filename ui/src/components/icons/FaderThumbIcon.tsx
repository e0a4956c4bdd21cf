import { useId, type CSSProperties, type SVGProps } from 'react';

export interface FaderThumbIconProps extends Omit<SVGProps<SVGSVGElement>, 'style'> {
  style?: CSSProperties;
}

/** The thumb of the vertical volume faders; several sit on one page, so each clip path has its own id. */
export function FaderThumbIcon({ style, ...props }: FaderThumbIconProps) {
  const clipId = `fader-thumb-clip-${useId().replace(/:/g, '')}`;
  return (
    <svg
      width={24}
      height={32}
      viewBox="0 0 24 32"
      fill="none"
      aria-hidden
      focusable="false"
      {...props}
      style={{ transform: 'rotate(90deg)', ...style }}
    >
      <defs>
        <clipPath id={clipId}>
          <rect x="2" y="1" width="20" height="30" rx="4" />
        </clipPath>
      </defs>
      <g clipPath={`url(#${clipId})`}>
        <rect x="2" y="1" width="20" height="30" rx="4" fill="#0090FF" />
        <path d="M2 16h20" stroke="#ffffff" strokeWidth="2" />
        <path d="M6 10h12M6 22h12" stroke="#ffffff" strokeOpacity="0.5" strokeWidth="1" />
      </g>
    </svg>
  );
}
