// Which plug-in a chain entry or a dialog row names: a module file and, for a module with several
// classes, the class in it. Two classes of one module are two plug-ins; an entry without a class is
// the module's default class and is told apart from the named ones.
import { pathsEqual } from '../../score/paths';
import { olderClassIdText } from '../../settings/pluginIdentity';

export interface PluginRef {
  path: string;
  /** The class id as the scanner gave it; absent or blank: the module's default class. */
  classId?: string;
}

/** The class id as entries are compared by: trimmed, letter case ignored (it is hex). */
export function classKey(classId: string | undefined): string {
  return (classId ?? '').trim().toUpperCase();
}

/**
 * Whether two class ids name one class: equal up to letter case, or one in the older byte order an
 * earlier scan stored and the other in the scanner's present one. Blank names the default class.
 */
export function sameClass(a: string | undefined, b: string | undefined): boolean {
  const left = classKey(a);
  const right = classKey(b);
  return left === right || (left !== '' && olderClassIdText(left) === right);
}

export function samePlugin(a: PluginRef, b: PluginRef): boolean {
  return pathsEqual(a.path, b.path) && sameClass(a.classId, b.classId);
}

/**
 * Whether a dialog row shows `entry` as on the chain: the same module, and the same class where
 * both name one. An entry stored before classes were kept names none: it is the module's default
 * class, which the page cannot tell among the module's rows, so each row of its module shows it.
 */
export function entryCoversRow(entry: PluginRef, row: PluginRef): boolean {
  if (!pathsEqual(entry.path, row.path)) return false;
  return classKey(entry.classId) === '' || classKey(row.classId) === '' || sameClass(entry.classId, row.classId);
}

/** The class id as the desktop commands take it: absent when there is none. */
export function classArgs(classId: string | undefined): { classId?: string } {
  const trimmed = (classId ?? '').trim();
  return trimmed === '' ? {} : { classId: trimmed };
}

/** The path and class of an entry as the desktop commands take them. */
export function pluginArgs(ref: PluginRef): { path: string; classId?: string } {
  return { path: ref.path, ...classArgs(ref.classId) };
}

/** A key for lists of entries (React keys, data attributes): the path, and the class when named. */
export function pluginRowKey(ref: PluginRef): string {
  const cls = classKey(ref.classId);
  return cls === '' ? ref.path : `${ref.path}#${cls}`;
}
