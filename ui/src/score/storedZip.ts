// Guitar Pro 7 and 8 files, Capella files and compressed MusicXML are zip archives, and alphaTab
// inflates their entries with its own inflater, written in script: for a file that carries audio
// that is most of its import. The web view's native inflater does the same work in a fraction of
// the time, so before an import the archive is written again with every entry stored, which
// alphaTab reads without inflating. It reads the same entries, in the same order, with the same
// bytes. Anything this cannot rewrite exactly (no zip, a method other than deflate, encryption,
// zip64, a size or checksum that does not check out, an entry over the import's size limit) is
// left as it came, for alphaTab to read or refuse as before.

const LOCAL_HEADER = 0x04034b50;
const CENTRAL_HEADER = 0x02014b50;
const END_OF_CENTRAL = 0x06054b50;
const DATA_DESCRIPTOR = 0x08074b50;
const STORED = 0;
const DEFLATED = 8;
const FLAG_ENCRYPTED = 0x1;
const FLAG_DATA_DESCRIPTOR = 0x8;
const MAX_COMMENT = 0xffff;

interface Entry {
  readonly name: Uint8Array;
  readonly flags: number;
  readonly method: number;
  readonly crc: number;
  readonly size: number;
  readonly data: Uint8Array;
}

interface CentralRecord {
  readonly crc: number;
  readonly compressedSize: number;
  readonly size: number;
}

/** What alphaTab's zip reader would read: the local entries from the start, one after another. */
function readEntries(bytes: Uint8Array, maxEntryBytes: number): Entry[] | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u32 = (at: number) => (at + 4 <= bytes.length ? view.getUint32(at, true) : -1);
  const u16 = (at: number) => view.getUint16(at, true);
  if (u32(0) !== LOCAL_HEADER) return null;
  const central = readCentralDirectory(bytes, view);
  const entries: Entry[] = [];
  let at = 0;
  while (u32(at) === LOCAL_HEADER) {
    if (at + 30 > bytes.length) return null;
    const flags = u16(at + 6);
    const method = u16(at + 8);
    if ((flags & FLAG_ENCRYPTED) !== 0 || (method !== STORED && method !== DEFLATED)) return null;
    let crc = view.getUint32(at + 14, true);
    let compressedSize = view.getUint32(at + 18, true);
    let size = view.getUint32(at + 22, true);
    if ((flags & FLAG_DATA_DESCRIPTOR) !== 0) {
      // alphaTab takes a stored entry's length from its local header, which then says 0.
      if (method === STORED) return null;
      const record = central?.get(at);
      if (!record) return null;
      ({ crc, compressedSize, size } = record);
    }
    // zip64 keeps its sizes elsewhere; alphaTab reads none of it.
    if (compressedSize === 0xffffffff || size === 0xffffffff) return null;
    if (size > maxEntryBytes || (method === STORED && compressedSize !== size)) return null;
    const nameLength = u16(at + 26);
    const extraLength = u16(at + 28);
    const dataStart = at + 30 + nameLength + extraLength;
    const dataEnd = dataStart + compressedSize;
    if (dataEnd > bytes.length) return null;
    entries.push({ name: bytes.subarray(at + 30, at + 30 + nameLength), flags, method, crc, size, data: bytes.subarray(dataStart, dataEnd) });
    at = dataEnd;
    if ((flags & FLAG_DATA_DESCRIPTOR) !== 0) at += u32(at) === DATA_DESCRIPTOR ? 16 : 12;
  }
  return entries;
}

/** The central directory's sizes and checksums by the offset of their local entry, or null. */
function readCentralDirectory(bytes: Uint8Array, view: DataView): Map<number, CentralRecord> | null {
  const lowest = Math.max(0, bytes.length - 22 - MAX_COMMENT);
  for (let end = bytes.length - 22; end >= lowest; end--) {
    if (view.getUint32(end, true) !== END_OF_CENTRAL) continue;
    const count = view.getUint16(end + 10, true);
    let at = view.getUint32(end + 16, true);
    const records = new Map<number, CentralRecord>();
    for (let i = 0; i < count; i++) {
      if (at + 46 > bytes.length || view.getUint32(at, true) !== CENTRAL_HEADER) return null;
      records.set(view.getUint32(at + 42, true), {
        crc: view.getUint32(at + 16, true),
        compressedSize: view.getUint32(at + 20, true),
        size: view.getUint32(at + 24, true),
      });
      at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    }
    return records;
  }
  return null;
}

/**
 * Raw deflate data inflated natively. The web view's inflater takes gzip, whose trailer carries the
 * zip's own checksum and size: it fails unless the data inflates to exactly those bytes, and, as
 * gzip allows nothing after its trailer, unless the deflate stream ends where the entry does.
 */
async function inflate(entry: Entry): Promise<Uint8Array | null> {
  const gzip = new Uint8Array(10 + entry.data.length + 8);
  gzip.set([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff]);
  gzip.set(entry.data, 10);
  const trailer = new DataView(gzip.buffer, 10 + entry.data.length);
  trailer.setUint32(0, entry.crc, true);
  trailer.setUint32(4, entry.size, true);
  const stream = new Blob([gzip]).stream().pipeThrough(new DecompressionStream('gzip'));
  const inflated = new Uint8Array(await new Response(stream).arrayBuffer());
  return inflated.length === entry.size ? inflated : null;
}

function writeStoredZip(entries: readonly Entry[], contents: readonly Uint8Array[]): Uint8Array {
  let localBytes = 0;
  let centralBytes = 0;
  for (let i = 0; i < entries.length; i++) {
    localBytes += 30 + entries[i].name.length + contents[i].length;
    centralBytes += 46 + entries[i].name.length;
  }
  const out = new Uint8Array(localBytes + centralBytes + 22);
  const view = new DataView(out.buffer);
  const offsets: number[] = [];
  let at = 0;
  entries.forEach((entry, i) => {
    offsets.push(at);
    view.setUint32(at, LOCAL_HEADER, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, entry.flags & ~FLAG_DATA_DESCRIPTOR, true);
    view.setUint16(at + 8, STORED, true);
    view.setUint32(at + 14, entry.crc, true);
    view.setUint32(at + 18, contents[i].length, true);
    view.setUint32(at + 22, contents[i].length, true);
    view.setUint16(at + 26, entry.name.length, true);
    out.set(entry.name, at + 30);
    out.set(contents[i], at + 30 + entry.name.length);
    at += 30 + entry.name.length + contents[i].length;
  });
  const centralStart = at;
  entries.forEach((entry, i) => {
    view.setUint32(at, CENTRAL_HEADER, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, 20, true);
    view.setUint16(at + 8, entry.flags & ~FLAG_DATA_DESCRIPTOR, true);
    view.setUint32(at + 16, entry.crc, true);
    view.setUint32(at + 20, contents[i].length, true);
    view.setUint32(at + 24, contents[i].length, true);
    view.setUint16(at + 28, entry.name.length, true);
    view.setUint32(at + 42, offsets[i], true);
    out.set(entry.name, at + 46);
    at += 46 + entry.name.length;
  });
  view.setUint32(at, END_OF_CENTRAL, true);
  view.setUint16(at + 8, entries.length, true);
  view.setUint16(at + 10, entries.length, true);
  view.setUint32(at + 12, at - centralStart, true);
  view.setUint32(at + 16, centralStart, true);
  return out;
}

/**
 * The archive with every entry stored, or null when `bytes` are no zip archive this can rewrite
 * exactly; `maxEntryBytes` is the import's limit for one entry.
 */
export async function storedZipOf(bytes: Uint8Array, maxEntryBytes: number): Promise<Uint8Array | null> {
  if (typeof DecompressionStream === 'undefined') return null;
  const entries = readEntries(bytes, maxEntryBytes);
  if (!entries || entries.length === 0 || !entries.some((e) => e.method === DEFLATED)) return null;
  try {
    const contents = await Promise.all(entries.map((entry) => (entry.method === DEFLATED ? inflate(entry) : entry.data)));
    if (contents.some((content) => content === null)) return null;
    return writeStoredZip(entries, contents as Uint8Array[]);
  } catch {
    // The native inflater refused the data (damaged, or not what its sizes say).
    return null;
  }
}
