// End to end: the online catalog's downloads in the real velmor under Xvfb, against two local
// HTTPS servers. The catalog (https://localhost) answers each download with a redirect: one to a
// file of its own origin, which needs the access token, one to another origin
// (https://127.0.0.1 on another port), which must never see it. The downloads folder of the
// fresh profile does not exist: the first download makes it, private to the user.
//
// The catalog's requests go out from the desktop (Qt network over OpenSSL), which trusts the
// certificate named by SSL_CERT_FILE, as the updater does.
// Usage: node catalog-redirect.e2e.mjs <velmor executable> <screenshot folder>. Exits 77 without the scores.
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:https';
import { spawnSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { desktopProfile, freePort, launchDesktop, noteToasts, openLink, privateFolder, toastShown, until } from './support.mjs';

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: catalog-redirect.e2e.mjs <velmor> <screenshot folder>');
const SCORE = resolve(new URL('../../../shared/testdata/scores/guitarpro7/notes.gp', import.meta.url).pathname);
const TAB = resolve(new URL('../../../shared/testdata/scores/guitarpro5/chords.gp5', import.meta.url).pathname);
if (!existsSync(SCORE) || !existsSync(TAB)) {
  console.log('catalog redirect e2e: skipped, the test scores are missing');
  process.exit(77);
}
mkdirSync(shots, { recursive: true });

const TOKEN = 'tok-catalog-redirect-e2e-5b1d';
const [catalogPort, otherPort] = [await freePort(), await freePort()];
const catalog = `https://localhost:${catalogPort}`;
const other = `https://127.0.0.1:${otherPort}`;
const profile = desktopProfile('catalog redirect e2e', {
  env: { VELMOR_ENGINE_MODE: 'off', VELMOR_CATALOG_URL: `${catalog}/`, VELMOR_CATALOG_TOKEN: TOKEN },
});
const downloads = join(profile.env.HOME, 'Downloads');
assert.ok(!existsSync(downloads), 'the profile starts without a downloads folder');

// ---- the certificate, good for both names
const certs = privateFolder(join(profile.root, 'certs'));
const run = (cmd, args) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}`);
};
run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=localhost',
  '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:TRUE',
  '-keyout', join(certs, 'key.pem'), '-out', join(certs, 'cert.pem')]);
profile.env.SSL_CERT_FILE = join(certs, 'cert.pem');
const tls = { key: readFileSync(join(certs, 'key.pem')), cert: readFileSync(join(certs, 'cert.pem')) };
const bytes = readFileSync(TAB);

// ---- the catalog and the other origin
const seen = { catalog: [], other: [] };
const tabs = [
  { id: 1, title: 'Own Origin', format: 'gp5', artist: null },
  { id: 2, title: 'Other Origin', format: 'gp5', artist: null },
  { id: 3, title: 'Plain Http', format: 'gp5', artist: null },
];
const catalogServer = createServer(tls, (req, res) => {
  const url = new URL(req.url, catalog);
  seen.catalog.push({ path: url.pathname, auth: req.headers.authorization });
  const json = (status, body) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(body));
  if (url.pathname === '/api/tabs-search') return json(200, { hits: tabs });
  if (url.pathname === '/api/tabs-popular' || url.pathname === '/api/tabs-favorites') return json(200, { tabs: [], totalDocs: 0, hasNextPage: false });
  if (url.pathname === '/api/tabs/1/download') return res.writeHead(302, { Location: '/files/own.gp5' }).end();
  if (url.pathname === '/api/tabs/2/download') return res.writeHead(307, { Location: `${other}/cdn/other.gp5?sig=abc` }).end();
  if (url.pathname === '/api/tabs/3/download') return res.writeHead(302, { Location: `http://127.0.0.1:${otherPort}/cdn/plain.gp5` }).end();
  if (url.pathname === '/files/own.gp5') {
    if (req.headers.authorization !== `Bearer ${TOKEN}`) return json(401, { error: 'sign in' });
    return res.writeHead(200, { 'Content-Disposition': 'attachment; filename="own.gp5"' }).end(bytes);
  }
  json(404, { error: 'not here' });
});
const otherServer = createServer(tls, (req, res) => {
  seen.other.push({ path: req.url, auth: req.headers.authorization });
  res.writeHead(200, { 'Content-Disposition': 'attachment; filename="other.gp5"' }).end(bytes);
});
await Promise.all([[catalogServer, catalogPort], [otherServer, otherPort]].map(([s, p]) => new Promise((done) => s.listen(p, '127.0.0.1', done))));

// ---- helpers
const shot = (page, name) => page.screenshot({ path: join(shots, `${name}.png`) }).catch(() => {});
async function click(page, selector) {
  for (const end = Date.now() + 60000; ;) {
    const handle = await page.waitForSelector(selector, { timeout: 180000 });
    try {
      return await handle.click();
    } catch (e) {
      if (!/detached/.test(e.message) || Date.now() > end) throw e;
    }
  }
}
const panelRows = (page) => page.$$eval('[data-panel="library"] [data-library-item]', (rows) => rows.map((r) => r.getAttribute('data-library-item')));

const app = await launchDesktop(velmor, { profile, args: [openLink(SCORE)], deadlineMs: 20 * 60 * 1000 });
try {
  const page = app.main;
  await page.waitForFunction(() => window.velmorScore?.state().tabs.length === 1, { timeout: 240000 });
  await noteToasts(page);
  if (!(await page.$('[data-panel="library"]'))) await click(page, '[data-action="library"]');
  await click(page, '[data-panel="library"] [data-tab="online"]');
  const searchField = '[data-panel="library"] input[placeholder="Start searching tabs..."]';
  await page.waitForSelector(searchField, { timeout: 180000 });
  await page.type(searchField, 'origin', { delay: 20 });
  await until('the search rows', async () => (await panelRows(page)).length === 3, 180000);
  assert.ok(seen.catalog.some((r) => r.path === '/api/tabs-search' && r.auth === `Bearer ${TOKEN}`), 'the search carries the token to the catalog');

  const download = (id) => click(page, `[data-panel="library"] [data-library-item="${id}"] button[aria-label="Download tab"]`);

  // 1. A redirect within the catalog's origin keeps the token: the file needs it.
  await download(1);
  await until('own.gp5 in the new downloads folder', async () => existsSync(join(downloads, 'own.gp5')), 180000);
  assert.equal(statSync(downloads).mode & 0o777, 0o700, 'the downloads folder is made private to the user');
  assert.deepEqual(readFileSync(join(downloads, 'own.gp5')), bytes);
  assert.deepEqual(seen.catalog.filter((r) => r.path === '/files/own.gp5').map((r) => r.auth), [`Bearer ${TOKEN}`]);

  // 2. A redirect to another origin goes on without the token.
  await download(2);
  await until('other.gp5', async () => existsSync(join(downloads, 'other.gp5')), 180000);
  assert.deepEqual(readFileSync(join(downloads, 'other.gp5')), bytes);
  assert.deepEqual(seen.other, [{ path: '/cdn/other.gp5?sig=abc', auth: undefined }], 'the other origin never sees the token');
  assert.ok(seen.catalog.filter((r) => r.path.startsWith('/api/tabs/')).every((r) => r.auth === `Bearer ${TOKEN}`), 'every catalog request carries the token');

  // 3. A redirect away from https is not followed: the download fails and nothing is asked of the other host.
  await download(3);
  await toastShown(page, 'Download failed', 180000);
  assert.equal(seen.other.length, 1, 'nothing went out in clear');
  await shot(page, 'catalog-redirect-downloads');
  console.log('catalog redirect e2e: passed');
} catch (e) {
  const log = join(profile.logs, 'frontend_prod_logs.jsonl');
  const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => /catalog|download/i.test(l)) : [];
  console.error(`the page logged:\n${lines.join('\n')}\nthe servers saw: ${JSON.stringify(seen)}`);
  throw e;
} finally {
  await app.close();
  catalogServer.close();
  otherServer.close();
}
