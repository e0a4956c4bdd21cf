// alphaTab puts the music font's face into the document its instance draws in, but waits for the
// font by asking the page's own document, where the print window's face does not exist: the print
// layout would never start. The page gets a copy of each face the print document holds, once.
const ALPHATAB_FONT_STYLE_PREFIX = 'alphaTabStyle';
const PAGE_COPY_PREFIX = 'velmor-print-font-';

export function sharePrintFontFaces(printDocument: Document, page: Document = document): void {
  if (printDocument === page) return;
  for (const style of printDocument.querySelectorAll<HTMLStyleElement>(`style[id^="${ALPHATAB_FONT_STYLE_PREFIX}"]`)) {
    const id = `${PAGE_COPY_PREFIX}${style.id}`;
    const css = style.textContent ?? '';
    const existing = page.getElementById(id);
    if (existing?.textContent === css) continue;
    const copy = existing ?? page.createElement('style');
    copy.id = id;
    copy.textContent = css;
    if (!existing) page.head.appendChild(copy);
  }
}
