const BRAND_FIRST = '#ECEDEE';
const BRAND_SECOND = '#0090FF';
const MUTED = '#7C8087';

export interface WordmarkProps {
  /** "brand" for the about panel, "muted" for quieter places such as the welcome view. */
  variant?: 'brand' | 'muted';
  className?: string;
}

/** The product's word mark: decoration only, the surrounding view names the product. */
export function Wordmark({ variant = 'muted', className }: WordmarkProps) {
  const first = variant === 'brand' ? BRAND_FIRST : MUTED;
  const second = variant === 'brand' ? BRAND_SECOND : MUTED;
  return (
    <svg
      className={className}
      width="77"
      height="31"
      viewBox="0 0 77 31"
      aria-hidden="true"
      focusable="false"
      data-variant={variant}
    >
      <text x="0" y="23" fontSize="22" fontWeight="700" textLength="77" lengthAdjust="spacingAndGlyphs">
        <tspan fill={first}>vel</tspan>
        <tspan fill={second}>mor</tspan>
      </text>
    </svg>
  );
}
