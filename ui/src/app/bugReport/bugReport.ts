// The report form and its upload to the application server.
import { apiBase } from '../../native/serviceAddresses';
import { readApiJson } from '../about/readApiJson';
import type { DiagnosticsRecord } from './diagnosticsArchive';

export const BUG_REPORT_CATEGORIES = [
  'playback', 'tabs', 'audio', 'midi', 'vst_plugins', 'user_interface', 'performance', 'file_import', 'other',
] as const;
export type BugReportCategory = (typeof BUG_REPORT_CATEGORIES)[number];
export const MAX_SCREENSHOTS = 5;

/** The text key of a category: locale keys are camelCase, the values sent are snake_case. */
export const categoryLabelKey = (category: BugReportCategory) => category.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase());

export interface BugReport {
  category: BugReportCategory;
  description: string;
  includeDiagnostics: boolean;
  diagnostics?: DiagnosticsRecord;
  archive?: File;
  screenshots: File[];
}

export function bugReportForm(report: BugReport): FormData {
  const form = new FormData();
  const payload: Record<string, unknown> = {
    category: report.category,
    description: report.description.trim(),
    includeDiagnostics: report.includeDiagnostics,
  };
  if (report.includeDiagnostics) payload.diagnostics = report.diagnostics;
  form.append('_payload', JSON.stringify(payload));
  if (report.archive) form.append('diagnosticsArchive', report.archive, report.archive.name);
  for (const file of report.screenshots) form.append('attachments', file, file.name);
  return form;
}

export async function submitBugReport(report: BugReport): Promise<unknown> {
  const base = apiBase();
  if (!base) throw new Error('No report server is configured');
  const response = await fetch(`${base}/feedback/bug-report`, { method: 'POST', body: bugReportForm(report) });
  return readApiJson(response);
}

/** A pasted image as a screenshot file; null for anything else on the clipboard. */
export function pastedScreenshot(items: ArrayLike<{ kind: string; type: string; getAsFile(): File | null }>, now: number): File | null {
  for (const item of Array.from(items)) {
    if (item.kind !== 'file' || !item.type.startsWith('image/')) continue;
    const file = item.getAsFile();
    if (!file) continue;
    const subtype = item.type.slice('image/'.length) || 'png';
    return new File([file], `screenshot-${now}.${subtype}`, { type: item.type });
  }
  return null;
}

export function attachmentId(now: number): string {
  const random = Math.floor(Math.random() * 36 ** 6)
    .toString(36)
    .padStart(6, '0');
  return `attachment-${now}-${random}`;
}
