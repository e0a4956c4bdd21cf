// The music font of the print layout, carried inside the print document as data URLs: the print
// window is a blank page that cannot resolve the application's own addresses.
import * as alphaTab from '@coderline/alphatab';
import { ALPHATAB_FONT_PATH, absoluteAssetUrl } from '../alphaTabAssets';

interface PrintFontFile {
  file: string;
  format: alphaTab.FontFileFormat;
  type: string;
}

const PRINT_FONT_FILES: PrintFontFile[] = [
  { file: 'Bravura.woff2', format: alphaTab.FontFileFormat.Woff2, type: 'font/woff2' },
  { file: 'Bravura.woff', format: alphaTab.FontFileFormat.Woff, type: 'font/woff' },
];

export type PrintFontSources = Map<alphaTab.FontFileFormat, string>;

// XHR, not fetch: the desktop's web view refuses fetch() to the application's scheme.
function readAsset(url: string, file: string): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url, true);
    xhr.responseType = 'arraybuffer';
    // The application's scheme answers without a status line; a body means success.
    const failed = () => reject(new Error(`Failed to load ${file}: ${xhr.status}`));
    xhr.onload = () => {
      const status = xhr.status || 200;
      if (status >= 200 && status < 300 && xhr.response instanceof ArrayBuffer) resolve(xhr.response);
      else failed();
    };
    xhr.onerror = failed;
    xhr.send();
  });
}

export function base64OfBytes(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

async function loadSources(): Promise<PrintFontSources> {
  const sources: PrintFontSources = new Map();
  for (const font of PRINT_FONT_FILES) {
    const bytes = await readAsset(absoluteAssetUrl(`${ALPHATAB_FONT_PATH}${font.file}`), font.file);
    sources.set(font.format, `data:${font.type};base64,${base64OfBytes(new Uint8Array(bytes))}`);
  }
  return sources;
}

let loaded: Promise<PrintFontSources> | undefined;

/** The print font map, read once per page; a failed read is tried again by the next export. */
export function loadPrintFontSources(): Promise<PrintFontSources> {
  if (!loaded) {
    loaded = loadSources();
    loaded.catch(() => {
      loaded = undefined;
    });
  }
  return loaded;
}
