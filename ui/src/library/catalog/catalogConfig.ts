// Where the online tab catalog lives and the token that signs requests in. The desktop hands both
// over once per window from its environment; they stay in this module's memory only (never in
// the settings, the logs or a query key).
import { isDesktop } from '/native/core.js';
import { invokeCommand } from '../../native/commandResult';

export interface CatalogConfig {
  /** The server's origin followed by /api; empty when no usable address is set. */
  baseUrl: string;
  token: string | null;
  /** Why there is no base URL, for the log; null when there is one. */
  problem: string | null;
}

const noCatalog = (problem: string): CatalogConfig => ({ baseUrl: '', token: null, problem });

/** Only an https:// origin is used: the token must never travel in clear. */
export function catalogConfigFrom(url: unknown, token: unknown): CatalogConfig {
  const raw = typeof url === 'string' ? url.trim() : '';
  if (raw === '') return noCatalog('no catalog address is set');
  let parsed: URL;
  try {
    parsed = new URL(raw);
  } catch {
    return noCatalog('the catalog address is not a URL');
  }
  if (parsed.protocol !== 'https:') return noCatalog('the catalog address is not https://');
  if (parsed.username !== '' || parsed.password !== '') return noCatalog('the catalog address carries credentials');
  const origin = `${parsed.origin}${parsed.pathname}`.replace(/\/+$/, '');
  const bearer = typeof token === 'string' && token.trim() !== '' ? token.trim() : null;
  return { baseUrl: `${origin}/api`, token: bearer, problem: null };
}

let pending: Promise<CatalogConfig> | null = null;

export function loadCatalogConfig(): Promise<CatalogConfig> {
  if (pending) return pending;
  pending = (async () => {
    if (!isDesktop()) return noCatalog('the page runs outside the desktop application');
    try {
      const data = await invokeCommand<{ baseUrl?: unknown; token?: unknown }>('get_catalog_settings');
      return catalogConfigFrom(data?.baseUrl, data?.token);
    } catch {
      return noCatalog('the desktop did not give the catalog settings');
    }
  })();
  return pending;
}

/** Tests set the configuration directly. */
export function setCatalogConfigForTests(config: CatalogConfig | null): void {
  pending = config ? Promise.resolve(config) : null;
}

/**
 * A short fingerprint of the token for cache keys: different users get different favourites
 * caches, and the token itself never sits in the cache.
 */
export function tokenFingerprint(token: string | null): string {
  if (!token) return 'none';
  let h1 = 0x811c9dc5;
  let h2 = 0x01000193;
  for (let i = 0; i < token.length; i++) {
    const c = token.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 0x01000193) >>> 0;
    h2 = Math.imul(h2 ^ c, 0x5bd1e995) >>> 0;
  }
  return h1.toString(16).padStart(8, '0') + h2.toString(16).padStart(8, '0');
}
