// The desktop framework's plug-ins as the web UI uses them.
import { invoke, listen } from './core.js';

const toBase64 = (bytes) => {
  let s = '';
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
  return btoa(s);
};
// File bytes come over the bridge as base64 text. They are decoded straight from the text into a
// buffer of the right size, four characters to three bytes: going through atob first builds a
// binary string as long as the file and then walks it again, which for a large score costs tens
// of milliseconds and leaves the string behind as garbage.
const SEXTETS = new Uint8Array(128).fill(255);
'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.split('').forEach((c, i) => { SEXTETS[c.charCodeAt(0)] = i; });
const sextet = (text, i) => {
  const code = text.charCodeAt(i);
  return code < 128 ? SEXTETS[code] : 255;
};
// Whatever the fast path does not take (line breaks, stray characters) goes the standard way,
// which reads the same bytes or refuses the text as atob does.
const fromBase64Text = (text) => {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
};
const fromBase64 = (text) => {
  let end = text.length;
  if (end % 4 !== 0) return fromBase64Text(text);
  if (end > 0 && text.charCodeAt(end - 1) === 61) end--;
  if (end > 0 && text.charCodeAt(end - 1) === 61) end--;
  const rest = end % 4;
  if (rest === 1) return fromBase64Text(text);
  const whole = end - rest;
  const bytes = new Uint8Array((whole / 4) * 3 + (rest === 0 ? 0 : rest - 1));
  let o = 0;
  for (let i = 0; i < whole; i += 4) {
    const a = sextet(text, i);
    const b = sextet(text, i + 1);
    const c = sextet(text, i + 2);
    const d = sextet(text, i + 3);
    if ((a | b | c | d) > 63) return fromBase64Text(text);
    const n = (a << 18) | (b << 12) | (c << 6) | d;
    bytes[o++] = n >> 16;
    bytes[o++] = (n >> 8) & 255;
    bytes[o++] = n & 255;
  }
  if (rest > 0) {
    const a = sextet(text, whole);
    const b = sextet(text, whole + 1);
    const c = rest === 3 ? sextet(text, whole + 2) : 0;
    if ((a | b | c) > 63) return fromBase64Text(text);
    const n = (a << 18) | (b << 12) | (c << 6);
    bytes[o++] = n >> 16;
    if (rest === 3) bytes[o++] = (n >> 8) & 255;
  }
  return bytes;
};

// A file's bytes come as binary: the desktop reads the file, keeps its bytes under a one-time
// token and this page fetches them by XHR (the web view refuses fetch() to the application's
// scheme). Only the token crosses the bridge, so neither side writes, parses or decodes base64
// text as long as the file. The address works once, and only for the application's own pages.
const HELD_BYTES_URL = 'velmor-app://localhost/velmor-held-bytes/';
const fetchHeldBytes = (path, { token, length }) => new Promise((resolve, reject) => {
  // The error names the file, never the address: the token in it is all it takes to read the bytes.
  const failed = (why) => reject(new Error(`failed to read file ${path}: ${why}`));
  const xhr = new XMLHttpRequest();
  xhr.open('GET', HELD_BYTES_URL + token, true);
  xhr.responseType = 'arraybuffer';
  xhr.onload = () => {
    const body = xhr.response;
    if (!(body instanceof ArrayBuffer)) return failed('the desktop sent no bytes');
    if (body.byteLength !== length) return failed(`the desktop sent ${body.byteLength} of its ${length} bytes`);
    resolve(new Uint8Array(body));
  };
  xhr.onerror = () => failed('its bytes could not be fetched from the desktop');
  xhr.send();
});
// A shell that answers the file as base64 text (an older one, the bridges of the unit tests)
// is still read.
const readFileReply = (path, reply) => {
  if (typeof reply === 'string') return fromBase64(reply);
  if (reply && typeof reply.token === 'string' && Number.isSafeInteger(reply.length)) return fetchHeldBytes(path, reply);
  return Promise.reject(new Error(`failed to read file ${path}: the desktop answered neither bytes nor a token`));
};

export const app = {
  getName: () => invoke('app:name'),
  getVersion: () => invoke('app:version'),
  getIdentifier: () => invoke('app:identifier'),
  getFrameworkVersion: () => invoke('app:framework_version'),
};

// Folder roles: "AppConfig", "AppData", "AppLocalData", "AppLog", "AppCache", "Download", "Home", "Temp".
export const path = {
  resolveDirectory: (directory, p) => invoke('path:resolve_directory', { directory, path: p }),
  appLogDir: () => invoke('path:resolve_directory', { directory: 'AppLog' }),
  appConfigDir: () => invoke('path:resolve_directory', { directory: 'AppConfig' }),
  downloadDir: () => invoke('path:resolve_directory', { directory: 'Download' }),
  // The downloads folder, made (private to the user) when it is not there yet.
  ensureDownloadDir: () => invoke('path:resolve_directory', { directory: 'Download', create: true }),
  join: (...paths) => invoke('path:join', { paths }),
  normalize: (p) => invoke('path:normalize', { path: p }),
  basename: (p, ext) => invoke('path:basename', { path: p, ext }),
  dirname: (p) => invoke('path:dirname', { path: p }),
  extname: (p) => invoke('path:extname', { path: p }),
  isAbsolute: (p) => invoke('path:is_absolute', { path: p }),
};

// Options may carry { baseDir: <folder role> } for a relative path.
export const fs = {
  exists: (p, options) => invoke('fs:exists', { path: p, options }),
  readTextFile: (p, options) => invoke('fs:read_text_file', { path: p, options }),
  readFile: async (p, options) => readFileReply(p, await invoke('fs:read_file', { path: p, options, binary: true })),
  // The last maxBytes bytes of a file in the log folder (all of it when it is not larger).
  readTail: async (p, maxBytes, options) => fromBase64(await invoke('fs:read_tail', { path: p, maxBytes, options })),
  writeTextFile: (p, data, options) => invoke('fs:write_text_file', { path: p, data, options }),
  writeFile: (p, data, options) => invoke('fs:write_file', { path: p, data: toBase64(data), options }),
  mkdir: (p, options) => invoke('fs:mkdir', { path: p, options }),
  readDir: (p, options) => invoke('fs:read_dir', { path: p, options }),
  stat: (p, options) => invoke('fs:stat', { path: p, options }),
  async open(p, options) {
    const rid = await invoke('fs:open', { path: p, options });
    return {
      rid,
      write: (data) => invoke('fs:write', { rid, data: toBase64(data) }),
      close: () => invoke('resources:close', { rid }),
    };
  },
};

export const dialog = {
  ask: (message, options = {}) => invoke('dialog:ask', { message, ...options }),
  confirm: (message, options = {}) => invoke('dialog:confirm', { message, ...options }),
  message: (message, options = {}) => invoke('dialog:message', { message, ...options }),
  open: (options = {}) => invoke('dialog:open', options),
  save: (options = {}) => invoke('dialog:save', options),
};

export class Store {
  constructor(rid) { this.rid = rid; }
  // Loads (or finds) a store file of the configuration folder, e.g. "user-settings.json".
  static async load(name, options = {}) { return new Store(await invoke('store:load', { path: name, options })); }
  static async get(name) {
    const rid = await invoke('store:get_store', { path: name });
    return rid === null ? null : new Store(rid);
  }
  async get(key) {
    const [value, exists] = await invoke('store:get', { rid: this.rid, key });
    return exists ? value : undefined;
  }
  set(key, value) { return invoke('store:set', { rid: this.rid, key, value }); }
  has(key) { return invoke('store:has', { rid: this.rid, key }); }
  delete(key) { return invoke('store:delete', { rid: this.rid, key }); }
  clear() { return invoke('store:clear', { rid: this.rid }); }
  reset() { return invoke('store:reset', { rid: this.rid }); }
  keys() { return invoke('store:keys', { rid: this.rid }); }
  values() { return invoke('store:values', { rid: this.rid }); }
  entries() { return invoke('store:entries', { rid: this.rid }); }
  length() { return invoke('store:length', { rid: this.rid }); }
  save() { return invoke('store:save', { rid: this.rid }); }
  reload() { return invoke('store:reload', { rid: this.rid }); }
  close() { return invoke('resources:close', { rid: this.rid }); }
}

export const opener = {
  openUrl: (url) => invoke('opener:open_url', { url }),
  revealItemInDir: (p) => invoke('opener:reveal_item_in_dir', { path: p }),
};

export const deepLink = {
  getCurrent: () => invoke('deep_link:get_current'),
  onOpenUrl: (handler) => listen('deep-link://new-url', (e) => handler(e.payload)),
};

export const process = {
  exit: (code = 0) => invoke('process:exit', { code }),
  relaunch: () => invoke('process:restart'),
};

export const updater = {
  // Resolves with null when there is no newer version (or no feed is configured).
  check: () => invoke('updater:check'),
  download: () => invoke('updater:download'),
  install: () => invoke('updater:install'),
  downloadAndInstall: () => invoke('updater:download_and_install'),
  onProgress: (handler) => listen('updater://progress', (e) => handler(e.payload)),
};

// The online catalog's requests go out from the desktop, which alone holds the access token and
// follows redirects with it only to the catalog's own origin. A successful binary answer comes as
// held bytes like a file read.
export const catalog = {
  request: async (method, path, { binary = false, maxBytes } = {}) => {
    const reply = await invoke('catalog:request', { method, path, binary, maxBytes });
    const status = Number(reply?.status);
    if (!Number.isInteger(status)) throw new Error(`catalog request ${path}: the desktop answered no status`);
    const headers = reply.headers && typeof reply.headers === 'object' ? reply.headers : {};
    const body = typeof reply.token === 'string' ? await fetchHeldBytes(`catalog ${path}`, reply) : String(reply.text ?? '');
    return { status, headers, body };
  },
};
