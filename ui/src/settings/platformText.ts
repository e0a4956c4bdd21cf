// What the web view says about the system it runs on. Path comparison and separator form depend
// on it; both are read at the moment of use so a test can change them.

function navigatorField(field: 'platform' | 'userAgent'): string {
  if (typeof navigator === 'undefined') return '';
  const value = navigator[field];
  return typeof value === 'string' ? value : '';
}

/** True when the platform text names Windows ("win" in any case). */
export function isWindowsPlatform(): boolean {
  return navigatorField('platform').toLowerCase().includes('win');
}

/** True when the user-agent text names Windows. */
export function isWindowsUserAgent(): boolean {
  return navigatorField('userAgent').toLowerCase().includes('windows');
}
