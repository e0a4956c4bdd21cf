// A score path handed to the program at start or by a second start. The desktop passes only links
// of our own scheme to the page, so a path travels as velmor://open?path=<path>; a file: address is
// taken too. Anything else (another host, a relative or empty path, control characters) gives absent.
//
// Our scheme is read by hand, not through URL objects: for a scheme that is not one of the web's own,
// Chromium 102 (the desktop's web view) gives such a link an empty host and the path "//open", while
// Node gives the host "open", so a URL-based check passed its tests and refused every link in the app.
const OWN_LINK = /^velmor:\/\/([^/?#]*)\/?(?:\?([^#]*))?(?:#.*)?$/i;

// The value of one query parameter, percent-decoded. A plus sign stays a plus sign: paths are
// written with percent escapes, and "C++" is a folder name as good as any.
function queryValue(query: string, name: string): string | null | undefined {
  for (const part of query.split('&')) {
    const eq = part.indexOf('=');
    const key = eq < 0 ? part : part.slice(0, eq);
    if (key !== name) continue;
    try {
      return decodeURIComponent(eq < 0 ? '' : part.slice(eq + 1));
    } catch {
      return undefined;
    }
  }
  return null;
}

function pathOfOwnLink(text: string): string | null | undefined {
  const match = OWN_LINK.exec(text);
  if (!match) return undefined;
  if (match[1].toLowerCase() !== 'open') return undefined;
  return queryValue(match[2] ?? '', 'path');
}

// file: is one of the web's own schemes, which Chromium and Node parse alike.
function pathOfFileAddress(text: string): string | undefined {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'file:' || (url.hostname !== '' && url.hostname !== 'localhost')) return undefined;
  try {
    const path = decodeURIComponent(url.pathname);
    // file:///C:/x.gp names C:/x.gp
    return /^\/[A-Za-z]:[\\/]/.test(path) ? path.slice(1) : path;
  } catch {
    return undefined;
  }
}

export function scorePathFromLaunchArgument(text: string): string | undefined {
  const path = /^velmor:/i.test(text) ? pathOfOwnLink(text) : /^file:/i.test(text) ? pathOfFileAddress(text) : undefined;
  if (!path) return undefined;
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(path)) return undefined;
  if (!path.startsWith('/') && !/^[A-Za-z]:[\\/]/.test(path)) return undefined;
  return path;
}
