// @vitest-environment node
// The client against a real HTTP server on the loopback: status, bodies and headers as fetch
// delivers them.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { ApiError, MAX_DOWNLOAD_BYTES, downloadCatalogTab, fileNameFromContentDisposition, readJsonResponse, type FavouriteTabsPage } from './catalogApi';
import { catalogConfigFrom } from './catalogConfig';
import { favouritesKey, toggleCatalogFavourite } from './catalogQueries';

type Route = (req: IncomingMessage, res: ServerResponse) => void;
const routes: Record<string, Route> = {
  '/json-404': (_q, res) => res.writeHead(404, { 'Content-Type': 'application/json' }).end(JSON.stringify({ error: 'Tab not found', details: { id: 'missing' } })),
  '/empty-404': (_q, res) => res.writeHead(404).end(),
  '/html-500': (_q, res) => res.writeHead(500, { 'Content-Type': 'text/html' }).end('<h1>oops</h1>'),
  '/ok': (_q, res) => res.writeHead(200).end(JSON.stringify({ hits: [{ id: 1, title: 'Song' }] })),
  '/ok-not-json': (_q, res) => res.writeHead(200).end('not json'),
  '/api/tabs/7/download': (_q, res) => res.writeHead(200, { 'Content-Disposition': 'attachment; filename="Song.gp"' }).end(Buffer.from([1, 2, 3])),
  '/api/tabs/8/download': (_q, res) => {
    // No length announced: the limit has to be found while reading.
    res.writeHead(200, { 'Transfer-Encoding': 'chunked' });
    res.on('error', () => {});
    for (let i = 0; i < 8; i++) res.write(Buffer.alloc(64 * 1024));
    res.end();
  },
  '/api/tabs/10/download': (_q, res) => res.writeHead(200, { 'Content-Length': String(MAX_DOWNLOAD_BYTES + 1) }).end(),
  '/api/tabs/9/download': (_q, res) => res.writeHead(404).end(JSON.stringify({ error: 'Tab not found' })),
  '/api/tabs/5/favorite': (_q, res) => res.writeHead(500).end(JSON.stringify({ error: 'database down' })),
  '/api/tabs/11/download': (_q, res) => res.writeHead(302, { Location: `${elsewhere}/files/11.gp` }).end(),
};

// Another origin a redirect names: it records every request that reaches it.
const reachedElsewhere: Array<string | undefined> = [];
let other: Server;
let elsewhere = '';

let server: Server;
let origin = '';
beforeAll(async () => {
  server = createServer((req, res) => (routes[req.url ?? ''] ?? ((_q, r) => r.writeHead(418).end()))(req, res));
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  other = createServer((req, res) => {
    reachedElsewhere.push(req.headers.authorization);
    res.writeHead(200).end('bytes');
  });
  await new Promise<void>((done) => other.listen(0, '127.0.0.1', done));
  elsewhere = `http://127.0.0.1:${(other.address() as AddressInfo).port}`;
});
afterAll(() => Promise.all([server, other].map((s) => new Promise<void>((done) => s.close(() => done())))));

// The client insists on https:// for real use; these tests talk to a plain loopback server.
const endpoint = () => ({ baseUrl: `${origin}/api`, token: 'secret-token' });

describe('readJsonResponse', () => {
  it.each([
    ['a JSON error body gives its text', '/json-404', 404, 'Tab not found'],
    ['an empty error body gives the status', '/empty-404', 404, 'Request failed (404)'],
    ['a body that is not JSON gives the status', '/html-500', 500, 'Request failed (500)'],
  ])('%s', async (_label, path, status, message) => {
    const error = await readJsonResponse(await fetch(`${origin}${path}`)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, message });
  });

  it('keeps the field errors of a JSON error body', async () => {
    const error = await readJsonResponse(await fetch(`${origin}/json-404`)).catch((e: unknown) => e);
    expect((error as ApiError).fieldErrors).toEqual({ id: 'missing' });
  });

  it.each([
    ['/ok', { hits: [{ id: 1, title: 'Song' }] }],
    ['/ok-not-json', {}],
  ])('a success on %s reads as its record', async (path, record) => {
    expect(await readJsonResponse(await fetch(`${origin}${path}`))).toEqual(record);
  });
});

describe('downloads', () => {
  it('returns the bytes and the name the server gives', async () => {
    const { buffer, filename } = await downloadCatalogTab(endpoint(), 7);
    expect([...new Uint8Array(buffer)]).toEqual([1, 2, 3]);
    expect(filename).toBe('Song.gp');
  });

  it('refuses a body above the limit even when no length is announced', async () => {
    await expect(downloadCatalogTab(endpoint(), 8, 256 * 1024)).rejects.toThrow(/larger than 262144 bytes/);
    expect((await downloadCatalogTab(endpoint(), 8, 512 * 1024)).buffer.byteLength).toBe(512 * 1024);
  });

  it('refuses an announced length above 50 MB before reading the body', async () => {
    await expect(downloadCatalogTab(endpoint(), 10)).rejects.toThrow(/larger than 52428800 bytes/);
  });

  it("never follows a redirect from the page's own fetch, so the token reaches no other host", async () => {
    await expect(downloadCatalogTab(endpoint(), 11)).rejects.toThrow();
    expect(reachedElsewhere).toEqual([]);
  });

  it('reads a refusal as an ApiError with the server text', async () => {
    await expect(downloadCatalogTab(endpoint(), 9)).rejects.toMatchObject({ name: 'ApiError', status: 404, message: 'Tab not found' });
  });
});

describe('favourites', () => {
  it('puts the cache back when the server refuses an added favourite', async () => {
    const client = new QueryClient();
    const key = favouritesKey('secret-token');
    const before: FavouriteTabsPage = { tabs: [{ id: 1, title: 'Old' }], totalDocs: 1, hasNextPage: false };
    client.setQueryData(key, before);
    const seen: FavouriteTabsPage[] = [];
    const unsubscribe = client.getQueryCache().subscribe(() => {
      const data = client.getQueryData<FavouriteTabsPage>(key);
      if (data) seen.push(data);
    });
    let failure: unknown;
    await toggleCatalogFavourite(client, endpoint(), { id: '5', title: 'New', format: 'gp5', artistName: 'Band' }, false, (e) => (failure = e));
    unsubscribe();
    // The row showed at once, first, then went away again.
    expect(seen.some((d) => d.tabs[0]?.id === '5' && d.totalDocs === 2)).toBe(true);
    expect(client.getQueryData(key)).toEqual(before);
    expect(failure).toMatchObject({ status: 500, message: 'database down' });
  });

  it('keeps the token out of the cache key', () => {
    expect(JSON.stringify(favouritesKey('secret-token'))).not.toContain('secret-token');
    expect(favouritesKey('secret-token')).not.toEqual(favouritesKey('other-token'));
  });
});

describe('catalog address', () => {
  it.each([
    ['https://tabs.example.com/', 'https://tabs.example.com/api', null],
    ['https://tabs.example.com:8443//', 'https://tabs.example.com:8443/api', null],
    ['http://tabs.example.com', '', 'the catalog address is not https://'],
    ['ftp://tabs.example.com', '', 'the catalog address is not https://'],
    ['https://user:pw@tabs.example.com', '', 'the catalog address carries credentials'],
    ['not a url', '', 'the catalog address is not a URL'],
    ['', '', 'no catalog address is set'],
  ])('%j', (url, baseUrl, problem) => {
    const config = catalogConfigFrom(url, 'tok');
    expect(config.baseUrl).toBe(baseUrl);
    expect(config.problem).toBe(problem);
    // Without a usable address the token is not kept either.
    expect(config.token).toBe(baseUrl ? 'tok' : null);
  });
});

describe('fileNameFromContentDisposition', () => {
  it.each([
    ['the UTF-8 form wins over the plain name', `attachment; filename="Cafe.gp"; filename*=UTF-8''Caf%C3%A9.gp`, 'Café.gp'],
    ['a plain name with folders is taken as given', 'attachment; filename="../x/Song.gp"', '../x/Song.gp'],
    ['an undecodable UTF-8 form with nothing else', `attachment; filename*=UTF-8''%E0%A4%A`, undefined],
    ['an undecodable UTF-8 form falls back to the plain name', `attachment; filename*=UTF-8''%E0%A4%A; filename=plain.gp`, 'plain.gp'],
    ['an unquoted name', 'attachment; filename=Song.gp5; size=3', 'Song.gp5'],
    ['no name at all', 'attachment', undefined],
    ['no header', null, undefined],
  ])('%s', (_label, header, name) => {
    expect(fileNameFromContentDisposition(header)).toBe(name);
  });
});
