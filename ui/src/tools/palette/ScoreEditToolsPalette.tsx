import { observer } from 'mobx-react-lite';
import { markRenderStart, RenderMeasureEnd } from '../renderMeasure';
import type { EditorStore } from '../../score/editing/EditorStore';
import type { EditToolId } from '../../score/editing/editTools';
import { EditToolsPalette, type EditToolContext } from './EditToolsPalette';

export interface ScoreEditToolsPaletteProps {
  editor: EditorStore;
  playing: boolean;
  percussionTrack: boolean;
  onToolClick: (id: EditToolId, context: EditToolContext) => void;
  className?: string;
}

// The palette over the editor's cursor: it redraws when the cursor moves or an edit commits.
export const ScoreEditToolsPalette = observer(function ScoreEditToolsPalette({ editor, playing, percussionTrack, onToolClick, className }: ScoreEditToolsPaletteProps) {
  markRenderStart('velmor:edit-tools-palette');
  const cursor = editor.cursor;
  return (
    <>
      <EditToolsPalette
        beat={cursor?.beat ?? null}
        stringIndex={cursor?.stringIndex ?? null}
        modelSyncVersion={editor.modelSyncVersion}
        onToolClick={onToolClick}
        disabled={playing}
        multiBeatSelectionActive={editor.hasMultiBeatSelection()}
        isPercussionTrack={percussionTrack}
        beatTextEditActive={editor.beatTextEditActive}
        className={className}
      />
      <RenderMeasureEnd name="velmor:edit-tools-palette" />
    </>
  );
});
