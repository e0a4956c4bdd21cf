// Set-up of every test file. A wait for a state gives up only after a generous ceiling: on a loaded
// machine a step takes many times as long as on a quiet one, and the ceiling only guards against a
// hang. Tests about time itself run on fake timers.
import { configure } from '@testing-library/dom';
import { vi } from 'vitest';

const waitCeilingMs = 60_000;

configure({ asyncUtilTimeout: waitCeilingMs });

// vi.waitFor and vi.waitUntil give up after one second unless told otherwise.
type WaitOptions = number | { timeout?: number; interval?: number } | undefined;
const withCeiling = (options: WaitOptions) => ({ timeout: waitCeilingMs, ...(typeof options === 'number' ? { timeout: options } : options) });
const { waitFor, waitUntil } = vi;
vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: WaitOptions) => waitFor(callback, withCeiling(options))) as typeof waitFor;
vi.waitUntil = ((callback: Parameters<typeof waitUntil>[0], options?: WaitOptions) => waitUntil(callback, withCeiling(options))) as typeof waitUntil;
