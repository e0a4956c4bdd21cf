import { describe, expect, it } from 'vitest';
import { entryCoversRow, samePlugin } from './pluginRef';

const AGAIN = '/vst/again.vst3';
const PLAIN = '84E8DE5F92554F5396FAE4133C935A18';
// The same class in the byte order earlier scans stored (first three groups reversed).
const PLAIN_OLDER = '5FDEE8845592534F96FAE4133C935A18';
const SIDE = '41347FD6FED64094AFBB12B7DBA1D441';

describe('which plug-in a chain entry names', () => {
  it.each([
    ['one class in either letter case', { path: AGAIN, classId: PLAIN }, { path: AGAIN, classId: PLAIN.toLowerCase() }, true, true],
    ['one class in the older byte order', { path: AGAIN, classId: PLAIN_OLDER }, { path: AGAIN, classId: PLAIN }, true, true],
    ['two classes of one module', { path: AGAIN, classId: PLAIN }, { path: AGAIN, classId: SIDE }, false, false],
    ['an entry without class and a row with one', { path: AGAIN }, { path: AGAIN, classId: SIDE }, false, true],
    ['one class of two modules', { path: AGAIN, classId: PLAIN }, { path: '/vst/other.vst3', classId: PLAIN }, false, false],
  ])('%s', (_what, entry, row, same, covers) => {
    expect(samePlugin(entry, row)).toBe(same);
    expect(samePlugin(row, entry)).toBe(same);
    expect(entryCoversRow(entry, row)).toBe(covers);
  });
});
