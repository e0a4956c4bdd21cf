// Which folder tabs fit the strip, and whether the rest go into the drop-down at its end.

/** Width of the drop-down that lists the hidden folders. */
export const OVERFLOW_SELECT_WIDTH = 29;
/** Below this the strip is collapsed: nothing is measured against it. */
export const MIN_MEASURABLE_STRIP_WIDTH = 8;
const ROUNDING_SLACK = 0.5;

export interface FolderOverflow {
  overflow: boolean;
  visibleCount: number;
}

export function computeFolderOverflow(tabWidths: readonly number[], stripWidth: number): FolderOverflow {
  const count = tabWidths.length;
  const total = tabWidths.reduce((sum, w) => sum + w, 0);
  if (count === 0 || stripWidth < MIN_MEASURABLE_STRIP_WIDTH || total <= stripWidth + ROUNDING_SLACK) return { overflow: false, visibleCount: count };
  const room = stripWidth - OVERFLOW_SELECT_WIDTH + ROUNDING_SLACK;
  let used = 0;
  let visible = 0;
  for (const width of tabWidths) {
    if (used + width > room) break;
    used += width;
    visible += 1;
  }
  return { overflow: true, visibleCount: Math.max(1, visible) };
}
