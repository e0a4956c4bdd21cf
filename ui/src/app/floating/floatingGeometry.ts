// The sizes of floating panel windows and where a floating window dropped over the main window
// docks: pure functions of the panel table and the rectangles the windows report.
import { dockZones, panelSpecForKey, type DockZone, type PanelSize } from '../layout/dockPanels';
import type { PageRect } from '../layout/DragDropStore';

export interface FloatingSizeVariant {
  collapsed?: boolean;
  barsExpanded?: boolean;
}

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

/** The window size for a panel: its floating size (or variant) with room for the window's frame. */
export function computeFloatingWindowSize(componentKey: string, measuredSize: PanelSize | null | undefined, variant: FloatingSizeVariant = {}): PanelSize {
  const spec = panelSpecForKey(componentKey);
  const measured = { width: Math.ceil(measuredSize?.width ?? 200), height: Math.ceil(measuredSize?.height ?? 48) };
  const base = (variant.barsExpanded && spec?.barsView) || (variant.collapsed && spec?.collapsed) || spec?.floating || measured;
  return { width: clamp(base.width + 24, 220, 1920), height: clamp(base.height - 2, 28, 900) };
}

export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface FloatingDropInput {
  floatingBounds: ScreenRect;
  dropZoneRects: ReadonlyMap<DockZone, PageRect> | Partial<Record<DockZone, PageRect>>;
  innerPosition: { x: number; y: number };
  scaleFactor: number;
  viewport: { width: number; height: number };
  allowedZoneIds: readonly DockZone[];
  pointerScreen?: { x: number; y: number } | null;
}

const emptyStrip = 48;
const pointerReach = 64;

function rectOf(rects: FloatingDropInput['dropZoneRects'], zone: DockZone): PageRect | undefined {
  return rects instanceof Map ? rects.get(zone) : (rects as Partial<Record<DockZone, PageRect>>)[zone];
}

/** A zone's rectangle on the screen; an empty right or bottom zone is a strip along that edge. */
function zoneScreenRect(zone: DockZone, page: PageRect, input: FloatingDropInput): ScreenRect {
  let rect = page;
  if (!(page.width > 2 && page.height > 2)) {
    if (zone === 'right') rect = { left: input.viewport.width - emptyStrip, top: 0, width: emptyStrip, height: input.viewport.height };
    else if (zone === 'bottom') rect = { left: 0, top: input.viewport.height - emptyStrip, width: input.viewport.width, height: emptyStrip };
  }
  const s = input.scaleFactor;
  return { x: input.innerPosition.x + rect.left * s, y: input.innerPosition.y + rect.top * s, width: rect.width * s, height: rect.height * s };
}

function overlapArea(a: ScreenRect, b: ScreenRect): number | null {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  if (w < 0 || h < 0) return null;
  return w * h;
}

/** The zone a floating window docks into: the pointer's nearest zone first, else the largest overlap. */
export function resolveFloatingDropZone(input: FloatingDropInput): DockZone | null {
  const candidates: { zone: DockZone; rect: ScreenRect }[] = [];
  for (const zone of dockZones) {
    if (!input.allowedZoneIds.includes(zone)) continue;
    const page = rectOf(input.dropZoneRects, zone);
    if (page) candidates.push({ zone, rect: zoneScreenRect(zone, page, input) });
  }
  const pointer = input.pointerScreen;
  if (pointer) {
    let best: { zone: DockZone; area: number } | null = null;
    for (const { zone, rect } of candidates) {
      const grown = { x: rect.x - pointerReach, y: rect.y - pointerReach, width: rect.width + 2 * pointerReach, height: rect.height + 2 * pointerReach };
      const inside = pointer.x >= grown.x && pointer.x <= grown.x + grown.width && pointer.y >= grown.y && pointer.y <= grown.y + grown.height;
      const area = grown.width * grown.height;
      if (inside && (best === null || area < best.area)) best = { zone, area };
    }
    if (best) return best.zone;
  }
  let best: { zone: DockZone; area: number } | null = null;
  for (const { zone, rect } of candidates) {
    const area = overlapArea(rect, input.floatingBounds);
    if (area !== null && (best === null || area > best.area)) best = { zone, area };
  }
  return best?.zone ?? null;
}
