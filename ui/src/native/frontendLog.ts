// The two loggers of the pages. prodLog leaves a trace in the field (the console and
// frontend_prod_logs.jsonl in the application log folder); debugLog marks points of
// diagnostic interest and stays silent in this build.
import { isDesktop } from '/native/core.js';
import { fs } from '/native/plugins.js';

export const frontendLogFile = 'frontend_prod_logs.jsonl';

// Lines are built at call time and written one after the other, so they keep call order.
let writeQueue: Promise<void> = Promise.resolve();

/** One argument as it goes into a log line; never throws. */
export function serializeLogArgument(value: unknown): unknown {
  if (value instanceof Error) return { name: value.name, message: value.message, stack: value.stack };
  if (typeof value === 'bigint' || typeof value === 'symbol') return value.toString();
  if (typeof value === 'function') return `[Function ${value.name || 'anonymous'}]`;
  try {
    JSON.stringify(value);
    return value;
  } catch {
    try {
      return String(value);
    } catch {
      return Object.prototype.toString.call(value);
    }
  }
}

/** The frontend log line (without its line feed) for one prodLog call. */
export function buildFrontendLogLine(args: unknown[], now: Date = new Date()): string {
  const payload = args.map(serializeLogArgument);
  let message: string | undefined = '';
  if (args.length > 0) message = typeof args[0] === 'string' ? args[0] : JSON.stringify(payload[0]);
  return JSON.stringify({ ts: now.toISOString(), level: 'info', event: 'prod_log', message, payload });
}

export function prodLog(...args: unknown[]): void {
  try {
    console.log(...args);
  } catch {
    // The console is optional; the file line still matters.
  }
  if (!isDesktop()) return;
  let line: string;
  try {
    line = buildFrontendLogLine(args);
  } catch {
    return;
  }
  writeQueue = writeQueue
    .then(() => fs.writeTextFile(frontendLogFile, `${line}\n`, { baseDir: 'AppLog', append: true, create: true }))
    .catch(() => undefined);
}

export function debugLog(..._args: unknown[]): void {}

/** Resolves once every line logged so far has been written or dropped. */
export function frontendLogSettled(): Promise<void> {
  return writeQueue;
}
