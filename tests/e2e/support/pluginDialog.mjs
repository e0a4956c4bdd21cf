// The plug-in dialog and a chain's list as a user meets them: the dialog opened from a track's chain,
// its search field, its rows (one per plug-in class) and their Add buttons; the chain's entries.
import { waitFor } from '../support.mjs';

const DIALOG = '[data-dialog="vst"]';

// The dialog's rows: name, vendor, subcategories as shown, module path, class id, and whether the
// row is on the chain the dialog was opened for.
export const dialogRows = (page) => page.$$eval(`${DIALOG} [data-plugin-row]`, (rows) => rows.map((r) => ({
  name: r.querySelector('[data-field="plugin-name"]')?.textContent ?? '',
  path: r.dataset.pluginRow,
  classId: r.dataset.pluginClass ?? '',
  onChain: r.dataset.onChain,
})));

// The entries of a chain ("track-0", "input"): the name its open button shows, module path, class id,
// powered or not.
export const chainRows = (page, chain = 'track-0') => page.$$eval(`[data-plugin-chain="${chain}"] [data-plugin-path]`, (rows) => rows.map((r) => ({
  name: r.querySelector('[data-action="plugin-open"]')?.textContent ?? '',
  path: r.dataset.pluginPath,
  classId: r.dataset.pluginClass ?? '',
  enabled: r.dataset.enabled,
})));

// A chain entry's selector, by module path and (where given) class.
export const chainEntry = (entry, chain = 'track-0') =>
  `[data-plugin-chain="${chain}"] [data-plugin-path="${entry.path}"]${entry.classId ? `[data-plugin-class="${entry.classId}"]` : ''}`;

// The track's chain in the audio instrument panel (opened from the track list's FX button when it is
// not showing yet), then the dialog from its add button.
export async function openDialogFromChain(page, trackIndex = 0) {
  const chain = `[data-plugin-chain="track-${trackIndex}"]`;
  if (!(await page.$(chain))) await page.click(`[data-panel="trackListPanel"] [data-track-index="${trackIndex}"] [data-action="fx"]`);
  await page.waitForSelector(`[data-panel="audioInstrument"] ${chain} [data-action="plugin-add"]`, { timeout: 180000 });
  await page.click(`${chain} [data-action="plugin-add"]`);
  await page.waitForSelector(DIALOG, { timeout: 180000 });
}

// Types `text` into the search field in place of what it held (nothing for an empty text).
export async function search(page, text) {
  await page.click(`${DIALOG} [data-field="plugin-search"]`, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  if (text) await page.type(`${DIALOG} [data-field="plugin-search"]`, text);
}

// The row of `name` (a class name as listed) among those the search for it shows; fails naming what
// the dialog listed.
export async function findRow(page, name, path) {
  await search(page, name);
  const rows = await dialogRows(page);
  const row = rows.find((r) => r.name === name && (path === undefined || r.path === path));
  if (!row) throw new Error(`no row "${name}"${path ? ` of ${path}` : ''} in the dialog: ${JSON.stringify(rows)}`);
  return row;
}

// Presses the row's Add; a successful Add closes the dialog.
export async function addRow(page, row) {
  const selector = `${DIALOG} [data-plugin-row="${row.path}"]${row.classId ? `[data-plugin-class="${row.classId}"]` : ''} [data-action="plugin-add"]`;
  await page.click(selector);
  await waitFor(async () => !(await page.$(DIALOG)), `${row.name || row.path}: a successful Add closes the dialog`, 120000, 150);
}

export async function closeDialog(page) {
  await page.click(`${DIALOG} [data-action="close"]`);
  await waitFor(async () => !(await page.$(DIALOG)), 'the dialog closes', 60000, 150);
}
