// Replies of the maker's application server: JSON bodies, with an `error` text on failure.

export class ApiError extends Error {
  readonly status: number;
  readonly fieldErrors: unknown;
  readonly body: unknown;

  constructor(message: string, status: number, body: unknown) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.fieldErrors = fieldOf(body, 'details');
    this.body = body;
  }
}

function fieldOf(body: unknown, key: string): unknown {
  return body !== null && typeof body === 'object' ? (body as Record<string, unknown>)[key] : undefined;
}

function parseBody(text: string): unknown {
  if (text === '') return {};
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return {};
  }
}

/** The parsed reply of a successful request; any other status throws an `ApiError`. */
export async function readApiJson<T = Record<string, unknown>>(response: Response): Promise<T> {
  const body = parseBody(await response.text());
  if (!response.ok) {
    const error = fieldOf(body, 'error');
    const message = typeof error === 'string' ? error : `Request failed (${response.status})`;
    throw new ApiError(message, response.status, body);
  }
  return body as T;
}
