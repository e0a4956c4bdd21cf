import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { applyResizeLayout, loadTimingEvent } from './layoutRule';

describe('layout by the score area width', () => {
  it.each([
    { width: 750, edit: false, zoom: 100, layout: alphaTab.LayoutMode.Horizontal },
    { width: 751, edit: false, zoom: 125, layout: alphaTab.LayoutMode.Page },
    { width: 300, edit: true, zoom: 50, layout: alphaTab.LayoutMode.Page },
  ])('$width px, edit mode $edit', ({ width, edit, zoom, layout }) => {
    const settings = new alphaTab.Settings();
    settings.display.layoutMode = alphaTab.LayoutMode.Page;
    applyResizeLayout(settings, width, zoom, edit);
    expect(settings.display.layoutMode).toBe(layout);
    expect(settings.display.scale).toBe(zoom / 100);
  });

  it.each([
    [{ startedAt: 100, byteLength: 0, fileName: 'Untitled' }, { load_time_ms: 250, file_size_kb: 0, file_format: 'unknown' }],
    [{ startedAt: 100.4, byteLength: 3 * 1024 + 700, fileName: 'Song.GP5' }, { load_time_ms: 250, file_size_kb: 4, file_format: 'gp5' }],
  ])('load timing of %j', (record, expected) => {
    expect(loadTimingEvent(record, 350.2)).toEqual(expected);
  });
});
