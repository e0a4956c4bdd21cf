import type { ReactNode, SVGProps } from 'react';
import { cx } from '../classNames';
import styles from './Icons.module.css';

export type IconProps = SVGProps<SVGSVGElement>;
export interface ActiveIconProps extends IconProps {
  /** Draws the icon in the theme's contrast colour. */
  isActive?: boolean;
}

interface IconShape {
  width: number;
  height?: number;
  /** Buttons carry the label; the few icons that speak for themselves leave this off. */
  decorative?: boolean;
}

function svgAttributes({ width, height = width, decorative = true }: IconShape) {
  return {
    width,
    height,
    viewBox: `0 0 ${width} ${height}`,
    fill: 'none',
    xmlns: 'http://www.w3.org/2000/svg',
    ...(decorative ? { 'aria-hidden': true as const, focusable: 'false' as const } : {}),
  };
}

/** An icon that takes only the caller's props. */
export function makeIcon(name: string, shape: IconShape, drawing: ReactNode) {
  function Icon(props: IconProps) {
    return (
      <svg {...svgAttributes(shape)} {...props}>
        {drawing}
      </svg>
    );
  }
  Icon.displayName = name;
  return Icon;
}

/** An icon of the player controls, coloured by the theme and highlighted while its function is on. */
export function makeActiveIcon(name: string, shape: IconShape, drawing: ReactNode) {
  function Icon({ isActive = false, className, ...props }: ActiveIconProps) {
    return (
      <svg {...svgAttributes(shape)} {...props} className={cx(styles.icon, isActive && styles.active, className)}>
        {drawing}
      </svg>
    );
  }
  Icon.displayName = name;
  return Icon;
}

/** An icon that always carries the module's icon class beside the caller's. */
export function makeClassedIcon(name: string, shape: IconShape, drawing: ReactNode) {
  function Icon({ className, ...props }: IconProps) {
    return (
      <svg {...svgAttributes(shape)} {...props} className={cx(styles.icon, className)}>
        {drawing}
      </svg>
    );
  }
  Icon.displayName = name;
  return Icon;
}
