// Options the undoable store operations take: recordUndo false leaves no undo entry.
export interface UndoOptions {
  recordUndo?: boolean;
}

/** A dispatcher that forwards user actions of a floating window to the main window. */
export type RemoteActionDispatcher = (action: string, payload: Record<string, unknown>) => void;
