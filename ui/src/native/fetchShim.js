// Routes same-origin fetch() through XMLHttpRequest: the desktop web view refuses
// fetch() to the application's own scheme while XHR works. Other origins keep the
// browser's fetch. Safe to load more than once.
(function installFetchShim() {
  const g = typeof window !== 'undefined' ? window : self;
  if (!g.fetch || g.fetch.__velmorShim) return;
  const nativeFetch = g.fetch.bind(g);

  function sameOrigin(url) {
    try {
      return new URL(url, g.location.href).origin === g.location.origin && g.location.protocol !== 'http:' &&
        g.location.protocol !== 'https:';
    } catch (_) {
      return false;
    }
  }

  function parseHeaders(text) {
    const headers = new Headers();
    for (const line of text.trim().split(/[\r\n]+/)) {
      const at = line.indexOf(':');
      if (at > 0) {
        try { headers.append(line.slice(0, at).trim(), line.slice(at + 1).trim()); } catch (_) { /* skip */ }
      }
    }
    return headers;
  }

  function shimFetch(input, init) {
    const request = input instanceof Request ? input : null;
    const url = request ? request.url : String(input);
    if (!sameOrigin(url)) return nativeFetch(input, init);
    const method = ((init && init.method) || (request && request.method) || 'GET').toUpperCase();
    const signal = (init && init.signal) || (request && request.signal);
    return new Promise(function (resolve, reject) {
      const xhr = new XMLHttpRequest();
      xhr.open(method, url, true);
      xhr.responseType = 'arraybuffer';
      const headers = new Headers((init && init.headers) || (request && request.headers) || undefined);
      headers.forEach(function (value, name) { xhr.setRequestHeader(name, value); });
      function abort() {
        xhr.abort();
        reject(new DOMException('The operation was aborted.', 'AbortError'));
      }
      if (signal) {
        if (signal.aborted) return abort();
        signal.addEventListener('abort', abort, { once: true });
      }
      xhr.onload = function () {
        // A custom scheme answers without a status line; a body means success.
        const status = xhr.status || 200;
        const body = status === 204 || status === 304 || method === 'HEAD' ? null : xhr.response;
        const response = new Response(body, {
          status: status,
          statusText: xhr.statusText || 'OK',
          headers: parseHeaders(xhr.getAllResponseHeaders()),
        });
        try { Object.defineProperty(response, 'url', { value: xhr.responseURL || url }); } catch (_) { /* read-only */ }
        resolve(response);
      };
      xhr.onerror = function () { reject(new TypeError('Failed to fetch ' + url)); };
      xhr.ontimeout = xhr.onerror;
      xhr.send((init && init.body) || null);
    });
  }
  shimFetch.__velmorShim = true;
  g.fetch = shimFetch;
})();
