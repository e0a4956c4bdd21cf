import { describe, expect, it } from 'vitest';
import { documentText, formatDocumentDate, visibleDocuments } from './legalDocuments';
import { readApiJson } from './readApiJson';

const reply = (status: number, body: string) => new Response(status === 204 ? null : body, { status });

describe('readApiJson', () => {
  it.each([
    { status: 200, body: '{"documents":[]}', value: { documents: [] } },
    { status: 200, body: '', value: {} },
    { status: 200, body: 'not json', value: {} },
    { status: 201, body: '[1,2]', value: [1, 2] },
  ])('success $status with $body', async ({ status, body, value }) => {
    await expect(readApiJson(reply(status, body))).resolves.toEqual(value);
  });

  it.each([
    { status: 500, body: '{"error":"x","details":{"a":"b"}}', message: 'x', fieldErrors: { a: 'b' } },
    { status: 500, body: '', message: 'Request failed (500)', fieldErrors: undefined },
    { status: 502, body: '<html>bad gateway</html>', message: 'Request failed (502)', fieldErrors: undefined },
    { status: 400, body: '{"error":42}', message: 'Request failed (400)', fieldErrors: undefined },
  ])('failure $status with $body', async ({ status, body, message, fieldErrors }) => {
    const error = await readApiJson(reply(status, body)).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: 'ApiError', message, status, fieldErrors });
  });
});

describe('legal documents', () => {
  it('lists the documents with text, in order, and nothing from a reply without a list', () => {
    const docs = [
      { id: 1, code: 'PRIVACY', title: 'Privacy', content: 'We keep little.' },
      { id: 2, code: 'TERMS', title: 'Blank', content: '   \n ' },
      { id: 3, code: 'USER_AGREEMENT', title: 'Agreement', content: 'Hello' },
      { id: 4, title: 'No text' },
    ];
    expect(visibleDocuments(docs).map((d) => d.id)).toEqual([1, 3]);
    expect(visibleDocuments(undefined)).toEqual([]);
    expect(visibleDocuments({ documents: docs })).toEqual([]);
  });

  const today = new Date(2026, 2, 5);
  it.each([
    { code: 'USER_AGREEMENT', content: '  Dear {name}, on {currentDate} you {agreed}.  ', shown: 'Dear User, on 05.03.2026 you {agreed}.' },
    { code: 'PRIVACY', content: 'Dear {name}, {currentDate}', shown: 'Dear {name}, {currentDate}' },
    { code: 'USER_AGREEMENT', content: '{name}{name} {} {na-me}', shown: 'UserUser {} {na-me}' },
  ])('$code fills $content', ({ code, content, shown }) => {
    expect(documentText({ id: 1, code, content }, 'User', today)).toBe(shown);
  });

  it('writes dates as two-digit day and month and four-digit year', () => {
    expect(formatDocumentDate(new Date(2026, 11, 31))).toBe('31.12.2026');
  });
});
