// One line of text that shows its whole content in a tooltip only while it is cut.
import { useLayoutEffect, useRef, useState } from 'react';
import { Tooltip } from '../components';

export interface OverflowTooltipLabelProps {
  text: string;
  className?: string;
  side?: 'top' | 'right' | 'bottom' | 'left';
}

export function OverflowTooltipLabel({ text, className, side = 'top' }: OverflowTooltipLabelProps) {
  const ref = useRef<HTMLSpanElement>(null);
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const measure = () => setCut(element.scrollWidth > element.clientWidth);
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  });
  const label = (
    <span ref={ref} className={className} style={{ display: 'block', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}>
      {text}
    </span>
  );
  return cut ? <Tooltip trigger={label} content={text} side={side} /> : label;
}
