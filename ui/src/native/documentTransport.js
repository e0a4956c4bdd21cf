// The web channel's transport as one document of a page sees it. A window keeps its channel, and
// the transport under it, across reloads, while the channel's client numbers its requests from 0
// in every document: an answer the desktop still gives to the document before (to a call it read
// only once the new document was there) would be taken for this document's request of that
// number, or fail as one it never made. Here the requests carry numbers of this document's own,
// and of what comes back only what is for this document goes on: answers to its requests, and
// signals once its client has the objects (nothing of this document listens before that).
// A plain script: the desktop's bridge bootstrap puts it ahead of the channel's client and hands
// the client documentTransport(qt.webChannelTransport).
// eslint-disable-next-line @typescript-eslint/no-unused-vars -- called by the bootstrap around it
function documentTransport(transport) {
  const SIGNAL = 1;
  const RESPONSE = 10;
  // A random multiple of 2^20 below 2^52: apart from any other document's numbers, and exact in JSON.
  const firstId = crypto.getRandomValues(new Uint32Array(1))[0] * 2 ** 20;
  const asked = new Set();
  let initialised = false;
  const ours = {
    onmessage: null,
    send(text) {
      const message = JSON.parse(text);
      if (typeof message.id === 'number') {
        message.id += firstId;
        asked.add(message.id);
      }
      transport.send(JSON.stringify(message));
    },
  };
  transport.onmessage = function (event) {
    const message = typeof event.data === 'string' ? JSON.parse(event.data) : event.data;
    if (message.type === RESPONSE) {
      if (!asked.delete(message.id)) return;
      // The client's first request is its init: with that answer it has the objects.
      if (message.id === firstId) initialised = true;
      message.id -= firstId;
    } else if (message.type === SIGNAL && !initialised) {
      return;
    }
    if (ours.onmessage) ours.onmessage({ data: message });
  };
  return ours;
}
