// A score path handed to the program at start or by a second start. The desktop passes only links
// of our own scheme to the page, so a path travels as velmor://open?path=<path>; a file: address is
// taken too. Anything else (another host, a relative or empty path, control characters) gives absent.
export function scorePathFromLaunchArgument(text: string): string | undefined {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  let path: string | null = null;
  if (url.protocol === 'velmor:' && url.hostname === 'open') path = url.searchParams.get('path');
  else if (url.protocol === 'file:' && (url.hostname === '' || url.hostname === 'localhost')) {
    try {
      path = decodeURIComponent(url.pathname);
    } catch {
      return undefined;
    }
  }
  if (!path) return undefined;
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(path)) return undefined;
  if (!path.startsWith('/') && !/^[A-Za-z]:[\\/]/.test(path)) return undefined;
  return path;
}
