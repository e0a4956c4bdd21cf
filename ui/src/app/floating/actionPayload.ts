// How panel actions read their payloads: a number from the payload itself or its `value`, a
// boolean from `value`, a track from `trackIndex`, a bar from `barNumber`, a path from the payload
// itself when it is text. A value that is missing or of the wrong type reads as undefined.
export type ActionPayload = unknown;

const field = (payload: ActionPayload, key: string): unknown =>
  payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined;

const finite = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export const payloadNumber = (payload: ActionPayload): number | undefined => finite(payload) ?? finite(field(payload, 'value'));
export const payloadBoolean = (payload: ActionPayload): boolean | undefined => {
  const v = field(payload, 'value');
  return typeof v === 'boolean' ? v : undefined;
};
export const payloadString = (payload: ActionPayload, key = 'value'): string | undefined => {
  const v = field(payload, key);
  return typeof v === 'string' ? v : undefined;
};
export const payloadField = (payload: ActionPayload, key: string): number | undefined => finite(field(payload, key));
export const payloadFlag = (payload: ActionPayload, key: string): boolean | undefined => {
  const v = field(payload, key);
  return typeof v === 'boolean' ? v : undefined;
};
export const payloadTrack = (payload: ActionPayload): number | undefined => {
  const v = finite(field(payload, 'trackIndex'));
  return v !== undefined && Number.isInteger(v) && v >= 0 ? v : undefined;
};
export const payloadPath = (payload: ActionPayload): string | undefined => (typeof payload === 'string' ? payload : undefined);

/** `recordUndo` false leaves no undo entry; anything else records one. */
export const payloadUndoOptions = (payload: ActionPayload): { recordUndo: boolean } => ({ recordUndo: payloadFlag(payload, 'recordUndo') !== false });

export const isPlainObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
