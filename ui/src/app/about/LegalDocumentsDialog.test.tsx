import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { useRealLocales } from '../i18n/testLocales';
import { LegalDocumentsDialog } from './LegalDocumentsDialog';

const documents = [
  { id: 1, code: 'USER_AGREEMENT', title: 'User agreement', content: 'Dear {name}, {unknown} stays.' },
  { id: 2, code: 'PRIVACY', title: 'Blank', content: '   ' },
  { id: 3, code: 'PRIVACY', title: 'Privacy', content: 'We keep {name} as written.' },
];

let answers: Array<() => Response>;
const requests: string[] = [];

beforeAll(async () => {
  stubPrimitiveDom();
  await useRealLocales('en');
});

beforeEach(() => {
  Object.defineProperty(window, '__VELMOR_METADATA__', {
    value: { services: { appServer: 'https://app.example/' } },
    configurable: true,
  });
  requests.length = 0;
  answers = [];
  vi.stubGlobal('fetch', async (url: string) => {
    requests.push(url);
    const next = answers.shift() ?? (() => new Response(JSON.stringify({ documents })));
    return next();
  });
});
afterEach(() => vi.unstubAllGlobals());

function Harness() {
  const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false, refetchOnWindowFocus: false } } }));
  const [open, setOpen] = useState(true);
  return (
    <QueryClientProvider client={client}>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <LegalDocumentsDialog open={open} onOpenChange={setOpen} />
    </QueryClientProvider>
  );
}

const titles = () => screen.getAllByRole('button', { selected: undefined }).filter((b) => b.hasAttribute('aria-selected'));

describe('LegalDocumentsDialog', () => {
  it('lists the documents with text, fills the agreement and starts at the first again after reopening', async () => {
    render(<Harness />);
    expect(await screen.findByText('Dear User, {unknown} stays.')).toBeTruthy();
    expect(requests.filter((url) => url.includes('/api/'))).toEqual(['https://app.example/api/legal']);
    expect(titles().map((b) => [b.textContent, b.getAttribute('aria-selected')])).toEqual([
      ['User agreement', 'true'],
      ['Privacy', 'false'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Privacy' }));
    expect(screen.getByText('We keep {name} as written.')).toBeTruthy();

    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    let release: () => void = () => undefined;
    answers.push(() => {
      throw new Error('unused');
    });
    answers.length = 0;
    const slow = new Promise<void>((go) => (release = go));
    vi.stubGlobal('fetch', async (url: string) => {
      requests.push(url);
      await slow;
      return new Response(JSON.stringify({ documents }));
    });
    fireEvent.click(screen.getByText('reopen'));
    // At once from the list received before, while it is asked for anew.
    expect(screen.getByText('Dear User, {unknown} stays.')).toBeTruthy();
    await waitFor(() => expect(requests.filter((url) => url.includes('/api/'))).toHaveLength(2));
    await act(async () => release());
  });

  it.each([
    { case: 'a server error', answer: () => new Response('{"error":"down"}', { status: 500 }), shown: 'Could not load documentation. Please try again.', role: 'alert' },
    { case: 'a network failure', answer: () => { throw new TypeError('Failed to fetch'); }, shown: 'Could not load documentation. Please try again.', role: 'alert' },
    { case: 'only blank documents', answer: () => new Response(JSON.stringify({ documents: [documents[1]] })), shown: 'No documents available.', role: null },
    { case: 'a reply without documents', answer: () => new Response('{}'), shown: 'No documents available.', role: null },
  ])('shows $case', async ({ answer, shown, role }) => {
    answers.push(answer);
    render(<Harness />);
    const text = await screen.findByText(shown);
    expect(text.getAttribute('role')).toBe(role);
    expect(requests.filter((url) => url.includes('/api/'))).toHaveLength(1);
  });
});
