// Whether path rules follow Windows (either separator, case ignored). Read from the web view's user
// agent once; tests pass the flag explicitly instead.
export function isWindowsPlatform(): boolean {
  if (typeof navigator === 'undefined') return false;
  return /windows/i.test(navigator.userAgent ?? '');
}
