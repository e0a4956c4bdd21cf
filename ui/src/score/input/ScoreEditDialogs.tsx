// The seven edit dialogs of the score view, each open while its request exists, and the Edit menu's
// bar requests, which run through the same menu actions as the context menu.
import { useEffect, useRef } from 'react';
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import type { EditorStore } from '../editing/EditorStore';
import type { EditDialogRequests, EditBarsKind } from './editDialogRequests';
import { BendTremoloBarModal } from '../../components/Modal/BendTremoloBarModal';
import { BarTempoModal } from '../../components/Modal/BarTempoModal';
import { BarSizeModal } from '../../components/Modal/BarSizeModal';
import { RepeatCloseModal } from '../../components/Modal/RepeatCloseModal';
import { AltEndingModal } from '../../components/Modal/AltEndingModal';
import { TrillModal } from '../../components/Modal/TrillModal';
import { EditBarsModal } from '../../components/Modal/EditBarsModal';
import { bendDurationLabel } from '../../components/Modal/bendTremoloBarRules';
import { barClipboardBarCount } from '../editing/barClipboard';

export interface ScoreEditDialogsProps {
  requests: EditDialogRequests;
  editor: EditorStore;
  playerBar: { readonly temp: number; readonly totalBars: number; readonly currentBar: number } | undefined;
  activeTrackIndex: () => number | null | undefined;
  ensureCursor: () => boolean;
  /** Edit mode on, tracks present and nothing playing: the Edit menu's requests run only then. */
  menuRequestsAllowed: boolean;
  cursorBarNumber: () => number;
  trackTechniqueApplied: (toolId: string) => void;
}

const titles: Record<EditBarsKind, [string, string]> = {
  copy: ['editBarsModal.titleCopy', 'Copy Bars'],
  paste: ['editBarsModal.titlePaste', 'Paste Bars'],
  cut: ['editBarsModal.titleCut', 'Cut Bars'],
  empty: ['editBarsModal.titleEmpty', 'Clear Bars'],
};

export const ScoreEditDialogs = observer(function ScoreEditDialogs({
  requests,
  editor,
  playerBar,
  activeTrackIndex,
  ensureCursor,
  menuRequestsAllowed,
  cursorBarNumber,
  trackTechniqueApplied,
}: ScoreEditDialogsProps) {
  const { t } = useTranslation('common');
  const closer = (which: Parameters<EditDialogRequests['close']>[0]) => (open: boolean) => {
    if (!open) requests.close(which);
  };

  // The Edit menu raises a request number; each number is handled once, and dropped unless allowed.
  const handled = useRef(editor.pendingBarEditMenuRequestId);
  const requestId = editor.pendingBarEditMenuRequestId;
  useEffect(() => {
    if (requestId === 0 || requestId === handled.current) return;
    handled.current = requestId;
    const action = editor.consumePendingBarEditMenuAction();
    if (!action || !menuRequestsAllowed) return;
    ensureCursor();
    requests.runMenuAction(action, cursorBarNumber());
  }, [requestId, editor, menuRequestsAllowed, ensureCursor, requests, cursorBarNumber]);

  const { bend, tempo, barSize, repeatClose, altEnding, trill, editBars } = requests;
  const kind = editBars?.kind ?? 'copy';
  return (
    <>
      <BendTremoloBarModal
        open={!!bend}
        onOpenChange={closer('bend')}
        initialMode={bend?.mode ?? 'bend'}
        context={
          bend
            ? {
                noteName: bend.context.noteName,
                durationLabel: bendDurationLabel(bend.context.duration, (key, fallback) => t(key, fallback)),
                barNumber: bend.context.barNumber,
              }
            : null
        }
        onApply={(config) => {
          if (bend && editor.applyBendTremoloBarConfigToBeat(bend.beat, bend.stringIndex, config)) {
            trackTechniqueApplied(config.mode === 'tremoloBar' ? 'tremoloBar' : 'bend');
          }
        }}
        onClear={(request) => editor.clearBendTremoloBarFromBeat(request)}
      />
      <BarTempoModal
        open={!!tempo}
        onOpenChange={closer('tempo')}
        initialBpm={tempo?.initialBpm ?? playerBar?.temp ?? 120}
        onApply={(change) => tempo && editor.applyBarTempoToBeat(tempo.beat, change)}
        onClear={(change) => tempo && editor.clearBarTempoFromBeat(tempo.beat, change)}
      />
      <BarSizeModal
        open={!!barSize}
        onOpenChange={closer('barSize')}
        initialBarSize={barSize?.initialBarSize ?? { numerator: 4, denominator: 4 }}
        onApply={(value) => barSize && editor.applyBarSizeToBeat(barSize.beat, value)}
        onClear={() => barSize && editor.clearBarSizeFromBeat(barSize.beat)}
      />
      <RepeatCloseModal
        open={!!repeatClose}
        onOpenChange={closer('repeatClose')}
        initialRepeatCount={repeatClose?.initialRepeatCount ?? 2}
        onApply={(count) => repeatClose && editor.applyRepeatCloseToBeat(repeatClose.beat, count)}
        onClear={() => repeatClose && editor.clearRepeatCloseFromBeat(repeatClose.beat)}
      />
      <AltEndingModal
        open={!!altEnding}
        onOpenChange={closer('altEnding')}
        initialMask={altEnding?.initialMask ?? 0}
        onApply={(mask) => altEnding && editor.applyAlternateEndingsToBeat(altEnding.beat, mask)}
        onClear={() => altEnding && editor.clearAlternateEndingsFromBeat(altEnding.beat)}
      />
      <TrillModal
        open={!!trill}
        onOpenChange={closer('trill')}
        initialConfig={(trill?.initialConfig as { trillFret: number; trillSpeed: 8 | 16 | 32 } | undefined) ?? { trillFret: 2, trillSpeed: 32 }}
        onApply={(config) => {
          if (trill && editor.applyTrillToNote(trill.beat, trill.stringIndex, config)) trackTechniqueApplied('trill');
        }}
        onClear={() => trill && editor.clearTrillFromNote(trill.beat, trill.stringIndex)}
      />
      <EditBarsModal
        open={!!editBars}
        onOpenChange={closer('editBars')}
        variant={kind}
        title={t(titles[kind][0], titles[kind][1])}
        totalBars={playerBar?.totalBars ?? editor.api?.score?.masterBars.length ?? 1}
        initialFromBar={editBars?.initialFromBar ?? playerBar?.currentBar ?? 1}
        initialToBar={editBars?.initialToBar ?? playerBar?.currentBar ?? 1}
        clipboardBarCount={kind === 'paste' ? barClipboardBarCount() : 1}
        onApply={(request) => {
          ensureCursor();
          const track = activeTrackIndex() ?? undefined;
          if (kind === 'copy') editor.copyBars(request, track);
          else if (kind === 'cut') editor.cutBars(request);
          else if (kind === 'paste') editor.pasteBars(request);
          else editor.emptyBars(request, track);
        }}
        onCancel={() => {}}
      />
    </>
  );
});
