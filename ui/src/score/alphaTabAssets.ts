// Where the build puts alphaTab's own files (see vite.config.ts). alphaTab starts its workers from a
// blob, which cannot resolve relative addresses, so every one is made absolute on the page's origin.
export const ALPHATAB_SCRIPT_PATH = '/alphatab/alphaTab.core.mjs';
// Copies of the worker and worklet entry points sit beside the bundle, where alphaTab looks first.
export const ALPHATAB_FONT_PATH = '/font/';
export const ALPHATAB_SOUNDFONT_PATH = '/soundfont/sonivox.sf2';

export function absoluteAssetUrl(path: string): string {
  if (typeof location === 'undefined' || !/^[a-z][a-z0-9+.-]*:/i.test(location.href)) return path;
  try {
    return new URL(path, location.href).href;
  } catch {
    return path;
  }
}
