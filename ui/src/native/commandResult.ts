// The reply envelope of every desktop command (except the bare boolean of
// is_primary_mouse_pressed) and the one way the pages read it.
import { invoke } from '/native/core.js';

export interface CommandErrorBody {
  code?: string;
  technical_message?: string;
  [key: string]: unknown;
}

export type CommandResult<T = unknown> =
  | { status: 'ok'; data: T }
  | { status: 'error'; error: CommandErrorBody };

/** The reply's data, or an error whose message is the technical message (else the code). */
export function unwrapCommandResult<T = unknown>(reply: unknown): T {
  const result = reply as Partial<CommandResult<T>> | null | undefined;
  if (result && typeof result === 'object' && result.status === 'ok') return (result as { data: T }).data;
  const error = result && typeof result === 'object' ? (result as { error?: CommandErrorBody }).error : undefined;
  const technical = typeof error?.technical_message === 'string' ? error.technical_message : '';
  const code = typeof error?.code === 'string' ? error.code : '';
  // Callers choose their own words for the user; the error carries the text, and (not listed
  // among its own keys) the code and i18n key for callers that tell failures apart.
  const failure = new Error(technical !== '' ? technical : code);
  if (code !== '') Object.defineProperty(failure, 'code', { value: code });
  if (typeof error?.i18n_key === 'string') Object.defineProperty(failure, 'i18nKey', { value: error.i18n_key });
  throw failure;
}

/**
 * Invokes a desktop command by its snake_case name with camelCase arguments and unwraps
 * the reply, so a refused invocation and an error reply fail the same way.
 */
export async function invokeCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return unwrapCommandResult<T>(await invoke(command, args));
}
