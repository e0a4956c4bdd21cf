// Inside the desktop the catalog's requests go out from the native side: the page names the
// method and the path only, never the token, and reads the answer as it would read fetch's.
import { beforeEach, describe, expect, it } from 'vitest';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { downloadCatalogTab, searchCatalogTabs } from './catalogApi';

const bridge = new RecordedBridge().install();
const endpoint = { baseUrl: 'https://catalog.example/api', token: 'secret-token' };

beforeEach(() => bridge.reset());

describe('catalog requests from the desktop', () => {
  it('a search names the path and reads the JSON text; no token crosses the bridge', async () => {
    bridge.on('catalog:request', () => ({ status: 200, headers: { 'Content-Type': 'application/json' }, text: JSON.stringify({ hits: [{ id: 3, title: 'Song' }] }) }));
    expect(await searchCatalogTabs(endpoint, ' song ')).toEqual({ hits: [{ id: 3, title: 'Song' }] });
    expect(bridge.callsOf('catalog:request')).toEqual([{ method: 'GET', path: '/tabs-search?q=song&limit=40', binary: false }]);
    expect(JSON.stringify(bridge.calls)).not.toContain('secret-token');
  });

  it('a refused download reads as an ApiError with the server text', async () => {
    bridge.on('catalog:request', () => ({ status: 404, headers: {}, text: JSON.stringify({ error: 'Tab not found' }) }));
    await expect(downloadCatalogTab(endpoint, 9)).rejects.toMatchObject({ name: 'ApiError', status: 404, message: 'Tab not found' });
    expect(bridge.callsOf('catalog:request')[0]).toMatchObject({ method: 'GET', path: '/tabs/9/download', binary: true, maxBytes: 50 * 1024 * 1024 });
  });

  it('a refusal of the desktop (a redirect it does not follow, a network failure) fails the request', async () => {
    bridge.on('catalog:request', () => {
      throw new Error('catalog request failed: a redirect away from https');
    });
    await expect(downloadCatalogTab(endpoint, 7)).rejects.toThrow('a redirect away from https');
  });
});
