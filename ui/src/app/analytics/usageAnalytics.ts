// The usage events the shell sends. Nothing leaves the machine yet; the calls are in place
// and never throw, so callers need no guard.
import { debugLog } from '../../native/frontendLog';

export function trackUsageEvent(name: string, properties: Record<string, unknown> = {}): void {
  debugLog('usage event', name, properties);
}

export function markAhaSignal(signal: string): void {
  debugLog('aha signal', signal);
}

export function trackError(kind: string, module: string, error?: unknown): void {
  debugLog('usage error', kind, module, error);
}

export function trackTabOpened(source: string): void {
  trackUsageEvent('tab_opened', { source });
}
