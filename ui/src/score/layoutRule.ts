import * as alphaTab from '@coderline/alphatab';

// Up to this host width the score is laid out in one horizontal line instead of pages.
export const HORIZONTAL_LAYOUT_MAX_WIDTH = 750;

export function applyResizeLayout(
  settings: alphaTab.Settings,
  newWidth: number,
  zoomPercent: number,
  editMode: boolean,
): void {
  settings.display.scale = zoomPercent / 100;
  if (editMode) return;
  settings.display.layoutMode = newWidth > HORIZONTAL_LAYOUT_MAX_WIDTH ? alphaTab.LayoutMode.Page : alphaTab.LayoutMode.Horizontal;
}

export function loadTimingEvent(record: { startedAt: number; byteLength: number; fileName: string }, now: number) {
  const dot = record.fileName.lastIndexOf('.');
  const ext = dot >= 0 ? record.fileName.slice(dot + 1).toLowerCase() : '';
  return {
    load_time_ms: Math.round(now - record.startedAt),
    file_size_kb: Math.round(record.byteLength / 1024),
    file_format: ext || 'unknown',
  };
}
