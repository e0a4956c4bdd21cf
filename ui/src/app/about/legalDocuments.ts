import { apiBase } from '../../native/serviceAddresses';
import { readApiJson } from './readApiJson';

export interface LegalDocument {
  id: number | string;
  code?: string;
  title?: string;
  content?: unknown;
}

const USER_AGREEMENT = 'USER_AGREEMENT';

/** The maker's legal documents, in the server's order; a reply without a list holds none. */
export async function fetchLegalDocuments(): Promise<unknown[]> {
  const base = apiBase();
  if (!base) throw new Error('No application server is configured');
  const reply = await readApiJson<unknown>(await fetch(`${base}/legal`));
  const documents = reply !== null && typeof reply === 'object' ? (reply as { documents?: unknown }).documents : undefined;
  return Array.isArray(documents) ? documents : [];
}

/** The documents worth showing: those with text that is not blank; anything but a list is none. */
export function visibleDocuments(documents: unknown): LegalDocument[] {
  if (!Array.isArray(documents)) return [];
  return documents.filter(
    (doc): doc is LegalDocument =>
      doc !== null && typeof doc === 'object' && typeof doc.content === 'string' && doc.content.trim() !== '',
  );
}

const pad = (n: number) => String(n).padStart(2, '0');

export function formatDocumentDate(date: Date): string {
  return `${pad(date.getDate())}.${pad(date.getMonth() + 1)}.${date.getFullYear()}`;
}

/** Fills the known placeholders of a user agreement; unknown ones stay as written. */
export function fillPlaceholders(text: string, values: Record<string, string>): string {
  return text.replace(/\{(\w+)\}/g, (whole, word: string) =>
    Object.prototype.hasOwnProperty.call(values, word) ? values[word] : whole,
  );
}

/** The text shown for a document: trimmed, and for the user agreement with its placeholders filled. */
export function documentText(doc: LegalDocument, guestName: string, today: Date): string {
  const text = typeof doc.content === 'string' ? doc.content.trim() : '';
  if (doc.code !== USER_AGREEMENT) return text;
  return fillPlaceholders(text, { name: guestName, currentDate: formatDocumentDate(today) });
}
