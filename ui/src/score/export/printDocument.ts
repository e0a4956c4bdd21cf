// The document the print window shows: an empty page whose style sheet undoes alphaTab's absolute
// placing of its rendered parts, so that they follow each other in the flow and the printer
// breaks pages between them, never inside one.
export const PRINT_ROOT_ID = 'at-print-root';

const PRINT_STYLE_RULES: Array<[selector: string, declarations: string]> = [
  ['html, body', 'margin: 0; padding: 0; background: #ffffff; color: #000000;'],
  [`#${PRINT_ROOT_ID}`, 'box-sizing: border-box; margin: 0 auto; padding: 12px 16px 24px; background: #ffffff;'],
  ['.at-surface', 'width: auto !important; height: auto !important;'],
  ['.at-surface > div', 'position: relative !important; left: auto !important; top: auto !important; break-inside: avoid;'],
];

export const PRINT_STYLE_SHEET = PRINT_STYLE_RULES.map(([selector, body]) => `${selector} { ${body} }`).join('\n');

export const PRINT_DOCUMENT_HTML =
  '<!DOCTYPE html><html><head><meta charset="UTF-8"><title></title>' +
  `<style>${PRINT_STYLE_SHEET}</style></head><body></body></html>`;

/** Writes the print document into the window, titles it and gives it the root the layout goes into. */
export function preparePrintDocument(doc: Document, title: string, widthPx: number): HTMLElement {
  doc.open();
  doc.write(PRINT_DOCUMENT_HTML);
  doc.close();
  doc.title = title;
  const root = doc.createElement('div');
  root.id = PRINT_ROOT_ID;
  root.style.width = `${widthPx}px`;
  doc.body.appendChild(root);
  return root;
}
