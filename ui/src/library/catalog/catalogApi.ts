// The catalog's HTTP client: the JSON endpoints, the download, and how failures read.
import { isDesktop } from '/native/core.js';
import { catalog as nativeCatalog } from '/native/plugins.js';

export interface CatalogArtist {
  id?: string;
  slug?: string;
  name?: string | null;
}

export interface CatalogTabSummary {
  id: string | number;
  title: string;
  format?: string | null;
  artist?: CatalogArtist | null;
  slug?: string;
  album?: unknown;
  favoritedAt?: string;
}

export interface FavouriteTabsPage {
  tabs: CatalogTabSummary[];
  totalDocs: number;
  hasNextPage: boolean;
}

export class ApiError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly fieldErrors?: unknown,
    readonly body?: unknown,
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

/** Downloads larger than this are refused: no score file comes near it. */
export const MAX_DOWNLOAD_BYTES = 50 * 1024 * 1024;

export const SEARCH_LIMIT = 40;
export const POPULAR_LIMIT = 20;
export const FAVOURITES_LIMIT = 50;

export interface CatalogEndpoint {
  baseUrl: string;
  token: string | null;
}

const requestFailed = (status: number) => `Request failed (${status})`;

function parseRecord(text: string): Record<string, unknown> {
  if (text === '') return {};
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export async function readJsonResponse<T>(response: Response): Promise<T> {
  const body = parseRecord(await response.text());
  if (!response.ok) {
    const message = typeof body.error === 'string' ? body.error : requestFailed(response.status);
    throw new ApiError(response.status, message, body.details, body);
  }
  return body as T;
}

function requireBase(endpoint: CatalogEndpoint): string {
  if (!endpoint.baseUrl) throw new Error('The online catalog is not configured');
  return endpoint.baseUrl;
}

function authHeaders(endpoint: CatalogEndpoint, json: boolean): Record<string, string> {
  const headers: Record<string, string> = {};
  if (json) headers['Content-Type'] = 'application/json';
  if (endpoint.token) headers.Authorization = `Bearer ${endpoint.token}`;
  return headers;
}

type Method = 'GET' | 'POST' | 'DELETE';

// Statuses whose answers carry no body (a Response refuses one for them).
const NULL_BODY = new Set([101, 204, 205, 304]);

/**
 * One catalog request. Inside the desktop it goes out from the native side, which holds the
 * token itself and sends it across a redirect only to the catalog's own origin: the web view
 * would carry the Authorization header to any host a redirect names, and with `redirect:
 * 'manual'` it hides where the redirect leads. Elsewhere (the page in a browser, the tests) the
 * page's fetch goes out and refuses every redirect.
 */
async function catalogSend(endpoint: CatalogEndpoint, method: Method, path: string, options: { json: boolean; maxBytes?: number }): Promise<Response> {
  const base = requireBase(endpoint);
  if (isDesktop()) {
    const reply = await nativeCatalog.request(method, path, { binary: !options.json, maxBytes: options.maxBytes });
    const body = NULL_BODY.has(reply.status) ? null : reply.body;
    return new Response(body, { status: reply.status, headers: reply.headers });
  }
  return fetch(`${base}${path}`, { method, headers: authHeaders(endpoint, options.json), redirect: 'error' });
}

export async function catalogRequest<T>(endpoint: CatalogEndpoint, method: Method, path: string): Promise<T> {
  return readJsonResponse<T>(await catalogSend(endpoint, method, path, { json: true }));
}

const tabPath = (id: string | number) => `/tabs/${encodeURIComponent(String(id))}`;

export async function searchCatalogTabs(endpoint: CatalogEndpoint, q: string): Promise<{ hits: CatalogTabSummary[] }> {
  const query = new URLSearchParams({ q: q.trim(), limit: String(SEARCH_LIMIT) });
  const body = await catalogRequest<{ hits?: unknown }>(endpoint, 'GET', `/tabs-search?${query}`);
  return { hits: Array.isArray(body.hits) ? (body.hits as CatalogTabSummary[]) : [] };
}

export async function fetchPopularTabs(endpoint: CatalogEndpoint): Promise<{ tabs: CatalogTabSummary[] }> {
  const query = new URLSearchParams({ limit: String(POPULAR_LIMIT) });
  const body = await catalogRequest<{ tabs?: unknown }>(endpoint, 'GET', `/tabs-popular?${query}`);
  return { tabs: Array.isArray(body.tabs) ? (body.tabs as CatalogTabSummary[]) : [] };
}

export async function fetchFavouriteTabs(endpoint: CatalogEndpoint): Promise<FavouriteTabsPage> {
  const query = new URLSearchParams({ limit: String(FAVOURITES_LIMIT) });
  const body = await catalogRequest<Record<string, unknown>>(endpoint, 'GET', `/tabs-favorites?${query}`);
  return {
    tabs: Array.isArray(body.tabs) ? (body.tabs as CatalogTabSummary[]) : [],
    totalDocs: typeof body.totalDocs === 'number' ? body.totalDocs : 0,
    hasNextPage: body.hasNextPage === true,
  };
}

export function addFavouriteTab(endpoint: CatalogEndpoint, id: string | number): Promise<unknown> {
  return catalogRequest(endpoint, 'POST', `${tabPath(id)}/favorite`);
}

export function removeFavouriteTab(endpoint: CatalogEndpoint, id: string | number): Promise<unknown> {
  return catalogRequest(endpoint, 'DELETE', `${tabPath(id)}/favorite`);
}

/** The name a Content-Disposition header gives, the UTF-8 form first; absent when none reads. */
export function fileNameFromContentDisposition(header: string | null | undefined): string | undefined {
  if (!header) return undefined;
  const extended = /filename\*=UTF-8''([^;]*)/i.exec(header);
  if (extended) {
    let value = extended[1].trim();
    if (value.startsWith('"')) value = value.slice(1);
    if (value.endsWith('"')) value = value.slice(0, -1);
    try {
      return decodeURIComponent(value);
    } catch {
      // An undecodable UTF-8 form: the plain name, if any, is used.
    }
  }
  const plain = /filename=(?!\*)"?([^";]*)/i.exec(header.replace(/filename\*=[^;]*/gi, ''));
  const name = plain?.[1].trim();
  return name ? name : undefined;
}

class DownloadTooLargeError extends Error {
  constructor(limit: number) {
    super(`The download is larger than ${limit} bytes`);
    this.name = 'DownloadTooLargeError';
  }
}

// Reads the body in pieces so that an oversized answer is dropped as soon as it passes the limit,
// not after it has all been held in memory.
async function readLimitedBody(response: Response, limit: number): Promise<ArrayBuffer> {
  const declared = Number(response.headers.get('Content-Length'));
  if (Number.isFinite(declared) && declared > limit) {
    void response.body?.cancel().catch(() => {});
    throw new DownloadTooLargeError(limit);
  }
  const reader = response.body?.getReader();
  if (!reader) {
    const whole = await response.arrayBuffer();
    if (whole.byteLength > limit) throw new DownloadTooLargeError(limit);
    return whole;
  }
  const pieces: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > limit) {
      void reader.cancel().catch(() => {});
      throw new DownloadTooLargeError(limit);
    }
    pieces.push(value);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.byteLength;
  }
  return bytes.buffer;
}

export async function downloadCatalogTab(
  endpoint: CatalogEndpoint,
  id: string | number,
  limit: number = MAX_DOWNLOAD_BYTES,
): Promise<{ buffer: ArrayBuffer; filename?: string }> {
  const response = await catalogSend(endpoint, 'GET', `${tabPath(id)}/download`, { json: false, maxBytes: limit });
  if (!response.ok) {
    const body = parseRecord(await response.text().catch(() => ''));
    const message = typeof body.error === 'string' && body.error.trim() !== '' ? body.error : requestFailed(response.status);
    throw new ApiError(response.status, message);
  }
  const buffer = await readLimitedBody(response, limit);
  return { buffer, filename: fileNameFromContentDisposition(response.headers.get('Content-Disposition')) };
}
