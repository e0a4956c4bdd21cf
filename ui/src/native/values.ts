// Small value helpers shared by the settings, library and file-opening code.

/** Milliseconds since the epoch of a date-time text; 0 when missing or not a date. */
export function toEpochMillis(text: string | null | undefined): number {
  if (typeof text !== 'string' || text === '') return 0;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : 0;
}

/** A new buffer holding exactly the bytes the view covers, not its whole backing buffer. */
export function copyViewToArrayBuffer(view: ArrayBufferView): ArrayBuffer {
  const copy = new Uint8Array(view.byteLength);
  copy.set(new Uint8Array(view.buffer, view.byteOffset, view.byteLength));
  return copy.buffer;
}
