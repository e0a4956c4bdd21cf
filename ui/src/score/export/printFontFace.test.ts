import { describe, expect, it } from 'vitest';
import { sharePrintFontFaces } from './printFontFace';

function printDocumentWith(faces: Record<string, string>): Document {
  const doc = document.implementation.createHTMLDocument('');
  for (const [id, css] of Object.entries(faces)) {
    const style = doc.createElement('style');
    style.id = id;
    style.textContent = css;
    doc.head.appendChild(style);
  }
  return doc;
}

describe('print font faces in the page', () => {
  it('copies each music font face once, follows a changed one and leaves other styles', () => {
    const page = document.implementation.createHTMLDocument('');
    const print = printDocumentWith({ alphaTabStyle1: '@font-face { font-family: alphaTab1 }', other: 'body {}' });
    sharePrintFontFaces(print, page);
    sharePrintFontFaces(print, page);
    const copies = () => [...page.head.querySelectorAll('style')].map((s) => [s.id, s.textContent]);
    expect(copies()).toEqual([['velmor-print-font-alphaTabStyle1', '@font-face { font-family: alphaTab1 }']]);
    sharePrintFontFaces(printDocumentWith({ alphaTabStyle1: '@font-face { font-family: alphaTab1; src: x }' }), page);
    expect(copies()).toEqual([['velmor-print-font-alphaTabStyle1', '@font-face { font-family: alphaTab1; src: x }']]);
  });
});
