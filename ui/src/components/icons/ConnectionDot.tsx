import type { SVGProps } from 'react';

export interface ConnectionDotProps extends SVGProps<SVGSVGElement> {
  isConnected?: boolean;
}

const CONNECTED = '#19B023';
const DISCONNECTED = '#E05555';

export function ConnectionDot({ isConnected = true, ...props }: ConnectionDotProps) {
  return (
    <svg width={4} height={4} viewBox="0 0 4 4" aria-hidden focusable="false" {...props}>
      <circle cx="2" cy="2" r="2" fill={isConnected ? CONNECTED : DISCONNECTED} />
    </svg>
  );
}
