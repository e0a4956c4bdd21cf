// Edits of the score.gpif text that alphaTab's writer produced: elements found by name and id, with
// character data (texts the user typed: names, lyrics, free text) stepped over, so that no text
// can pass for markup.

const CDATA_START = '<![CDATA[';
const CDATA_END = ']]>';

/** Finds texts outside character data, front to back; each search starts where it is told. */
class Scanner {
  // The first character data section at or after the last search start (-1: none; -2: not looked
  // for yet), found once and kept, since searches only move forward.
  private dataStart = -2;
  private dataEnd = -1;

  constructor(private readonly text: string) {}

  /** The index of `needle` at or after `from` outside character data, or -1. */
  find(needle: string, from: number): number {
    let at = from;
    for (;;) {
      const found = this.text.indexOf(needle, at);
      if (found < 0) return -1;
      this.dataAtOrAfter(at);
      if (this.dataStart < 0 || this.dataStart > found) return found;
      if (this.dataEnd < 0) return -1;
      at = this.dataEnd;
    }
  }

  private dataAtOrAfter(at: number): void {
    // None left, or the one found still lies ahead.
    if (this.dataStart === -1 || this.dataStart >= at) return;
    this.dataStart = this.text.indexOf(CDATA_START, at);
    if (this.dataStart < 0) return;
    const end = this.text.indexOf(CDATA_END, this.dataStart + CDATA_START.length);
    this.dataEnd = end < 0 ? -1 : end + CDATA_END.length;
  }
}

function indexOutsideCData(text: string, needle: string, from: number): number {
  return new Scanner(text).find(needle, from);
}

/**
 * Replaces the content of every `<name id="…">…</name>` element by what `edit` returns for it
 * (its id and its current content); elements `edit` answers undefined for stay as they are.
 */
export function editElements(xml: string, name: string, edit: (id: string, content: string) => string | undefined): string {
  const open = `<${name} id="`;
  const close = `</${name}>`;
  const parts: string[] = [];
  const scanner = new Scanner(xml);
  let copied = 0;
  let at = 0;
  for (;;) {
    const start = scanner.find(open, at);
    if (start < 0) break;
    const idEnd = xml.indexOf('"', start + open.length);
    const contentStart = xml.indexOf('>', idEnd) + 1;
    if (idEnd < 0 || contentStart <= 0) throw new Error(`unreadable <${name}> element in the written score`);
    if (xml[contentStart - 2] === '/') {
      at = contentStart;
      continue;
    }
    const end = scanner.find(close, contentStart);
    if (end < 0) throw new Error(`unclosed <${name}> element in the written score`);
    const edited = edit(xml.slice(start + open.length, idEnd), xml.slice(contentStart, end));
    if (edited !== undefined) {
      parts.push(xml.slice(copied, contentStart), edited);
      copied = end;
    }
    at = end + close.length;
  }
  parts.push(xml.slice(copied));
  return parts.join('');
}

/** Inserts `addition` just before the closing tag of the first `<child>` element, or adds the element. */
export function addToChild(content: string, child: string, addition: string): string {
  const empty = `<${child}/>`;
  const emptyAt = indexOutsideCData(content, empty, 0);
  if (emptyAt >= 0) return `${content.slice(0, emptyAt)}<${child}>${addition}</${child}>${content.slice(emptyAt + empty.length)}`;
  const closeAt = indexOutsideCData(content, `</${child}>`, 0);
  if (closeAt >= 0) return `${content.slice(0, closeAt)}${addition}${content.slice(closeAt)}`;
  return `${content}<${child}>${addition}</${child}>`;
}

export function simpleProperty(name: string, tag: string, value: string): string {
  return `<Property name="${name}"><${tag}>${value}</${tag}></Property>`;
}

export function xProperty(id: string, tag: string, value: string): string {
  return `<XProperty id="${id}"><${tag}>${value}</${tag}></XProperty>`;
}
