// The bars view's hooks shared with the score view's bar ruler: the loop drag, Escape clearing the
// range, keeping the active bar in view and the horizontal scroller with its thumb.
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject, type WheelEvent } from 'react';
import { createBarLoopDrag, type BarDragPlayer, type BarDragTracks, type BarLoopDrag } from './barLoopDrag';

export const BAR_THUMB_WIDTH = 40;

export function useBarLoopDrag(container: RefObject<Element | null>, player: BarDragPlayer, tracks: BarDragTracks): BarLoopDrag {
  return useMemo(() => createBarLoopDrag(() => container.current, player, tracks), [container, player, tracks]);
}

const editable = (target: EventTarget | null) =>
  target instanceof Element && target.closest('input, textarea, select, [contenteditable="true"]') !== null;

export function useEscapeClearsPlaybackRange(player: { clearPlaybackRangeAndLoop(): void }): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !editable(e.target)) player.clearPlaybackRangeAndLoop();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [player]);
}

export function useScrollActiveBarIntoView(scroll: RefObject<HTMLElement | null>, bar: number, barCount: number): void {
  useEffect(() => {
    if (!bar || !barCount) return;
    const element = scroll.current?.querySelector(`[data-bar="${bar}"]`);
    element?.scrollIntoView?.({ block: 'nearest', inline: 'center' });
  }, [scroll, bar, barCount]);
}

interface ScrollMeasure {
  w: number;
  W: number;
  x: number;
  R: number;
}

/** Horizontal scrolling of a bar viewport with a thumb strip of its own. */
export function useBarsScroller(barRow: RefObject<HTMLElement | null>, barCount: number, barsViewActive: boolean, trackCount: number) {
  const viewport = useRef<HTMLDivElement>(null);
  const thumbTrack = useRef<HTMLDivElement>(null);
  const [m, setM] = useState<ScrollMeasure>({ w: 0, W: 0, x: 0, R: 0 });
  const drag = useRef<{ x: number; scroll: number } | null>(null);

  const measure = useCallback(() => {
    const v = viewport.current;
    if (!v) return;
    setM({ w: v.clientWidth, W: v.scrollWidth, x: v.scrollLeft, R: barRow.current?.scrollWidth ?? 0 });
  }, [barRow]);

  useEffect(() => {
    const v = viewport.current;
    measure();
    if (!v) return undefined;
    v.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(v);
    if (barRow.current) observer?.observe(barRow.current);
    return () => {
      v.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [measure, barRow, barCount, barsViewActive, trackCount]);

  const canScroll = m.W > m.w && m.w > 0;
  const span = Math.max(m.w - BAR_THUMB_WIDTH, 0);
  const thumbOffset = canScroll ? (m.x / Math.max(m.W - m.w, 1)) * span : 0;
  const trackSpan = () => Math.max((thumbTrack.current?.clientWidth ?? 0) - BAR_THUMB_WIDTH, 1);

  return {
    viewportRef: viewport,
    thumbTrackRef: thumbTrack,
    canScroll,
    showThumb: m.R > m.w && m.w > 0,
    thumbOffset,
    sliderStripWidth: m.w > 0 ? `${m.w}px` : '100%',
    handleViewportWheel: (e: WheelEvent) => {
      if (!canScroll || !viewport.current) return;
      const delta = Math.abs(e.deltaX) >= Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
      if (delta === 0) return;
      e.preventDefault();
      viewport.current.scrollLeft += delta;
    },
    handleTrackClick: (e: ReactPointerEvent<HTMLDivElement>) => {
      if (e.target !== e.currentTarget || !viewport.current || !thumbTrack.current) return;
      const rect = thumbTrack.current.getBoundingClientRect();
      const p = Math.min(Math.max(e.clientX - rect.left - BAR_THUMB_WIDTH / 2, 0), trackSpan());
      viewport.current.scrollLeft = (p / trackSpan()) * (m.W - m.w);
    },
    handleThumbPointerDown: (e: ReactPointerEvent<HTMLDivElement>) => {
      if (!canScroll || !viewport.current) return;
      e.preventDefault();
      e.stopPropagation();
      drag.current = { x: e.clientX, scroll: viewport.current.scrollLeft };
      e.currentTarget.setPointerCapture?.(e.pointerId);
    },
    handleThumbPointerMove: (e: ReactPointerEvent<HTMLDivElement>) => {
      if (!drag.current || !viewport.current) return;
      const next = drag.current.scroll + ((e.clientX - drag.current.x) / trackSpan()) * (m.W - m.w);
      viewport.current.scrollLeft = Math.min(Math.max(next, 0), m.W - m.w);
    },
    handleThumbPointerUp: (e: ReactPointerEvent<HTMLDivElement>) => {
      drag.current = null;
      e.currentTarget.releasePointerCapture?.(e.pointerId);
    },
  };
}
