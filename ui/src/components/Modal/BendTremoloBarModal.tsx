import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from './Modal';
import { Select } from '../Select/Select';
import { cx } from '../classNames';
import { BendIcon, BendReleaseIcon, DipIcon, DiveIcon, PrebendIcon, ReleaseIcon } from '../icons/techniqueIcons';
import {
  BEND_AMOUNTS,
  BEND_KINDS,
  BEND_SPEEDS,
  formatBendAmount,
  TREMOLO_BAR_KINDS,
  type BendApplyTarget,
  type BendKind,
  type BendSpeed,
  type BendTremoloBarClearRequest,
  type BendTremoloBarConfig,
  type BendTremoloBarContext,
  type BendTremoloBarMode,
  type TremoloBarKind,
} from './bendTremoloBarRules';
import styles from './BendTremoloBarModal.module.css';
import dialog from './EditDialog.module.css';

export interface BendTremoloBarModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialMode: BendTremoloBarMode;
  context?: BendTremoloBarContext | null;
  onApply: (config: BendTremoloBarConfig) => void;
  onClear: (request: BendTremoloBarClearRequest) => void;
}

const kindTexts: Record<BendKind | TremoloBarKind, [string, string]> = {
  bend: ['bendKindBend', 'Bend'],
  release: ['bendKindRelease', 'Release'],
  bendRelease: ['bendKindBendRelease', 'Bend Release'],
  prebend: ['bendKindPrebend', 'Prebend'],
  dive: ['tremoloBarKindDive', 'Dive'],
  dip: ['tremoloBarKindDip', 'Dip'],
  return: ['tremoloBarKindReturn', 'Return'],
  invertedDip: ['tremoloBarKindInvertedDip', 'Inverted Dip'],
};

const kindIcons: Record<BendKind | TremoloBarKind, JSX.Element> = {
  bend: <BendIcon />,
  release: <ReleaseIcon />,
  bendRelease: <BendReleaseIcon />,
  prebend: <PrebendIcon />,
  dive: <DiveIcon />,
  dip: <DipIcon />,
  return: <DiveIcon style={{ transform: 'rotate(180deg)' }} />,
  invertedDip: <DipIcon style={{ transform: 'rotate(180deg) scaleX(-1)' }} />,
};

const speedTexts: Record<BendSpeed, [string, string]> = {
  normal: ['speedNormal', 'Normal speed'],
  gradual: ['speedGradual', 'Gradual'],
  fast: ['speedFast', 'Fast'],
};

interface State {
  amount: number;
  speed: BendSpeed;
  bendKind: BendKind;
  tremoloBarKind: TremoloBarKind;
  applyTarget: BendApplyTarget;
}

const initialState: State = { amount: 4, speed: 'normal', bendKind: 'bend', tremoloBarKind: 'dive', applyTarget: 'thisNote' };

/** The record Apply reports: the branch follows the mode, the other branch's kind keeps its default. */
export function bendTremoloBarConfig(mode: BendTremoloBarMode, state: State): BendTremoloBarConfig {
  return {
    mode,
    amountQuarterTones: Math.min(12, Math.max(1, Math.round(state.amount))),
    speed: state.speed,
    bendKind: mode === 'bend' ? state.bendKind : 'bend',
    tremoloBarKind: mode === 'tremoloBar' ? state.tremoloBarKind : 'dive',
    applyTarget: state.applyTarget,
  };
}

// A bend on a note (or on every note of a beat), or a tremolo-bar effect on a beat. Controlled: the
// owner keeps the beat and string and carries out Apply or Clear.
export function BendTremoloBarModal({ open, onOpenChange, initialMode, context, onApply, onClear }: BendTremoloBarModalProps) {
  const { t } = useTranslation('common');
  const mode: BendTremoloBarMode = initialMode === 'tremoloBar' ? 'tremoloBar' : 'bend';
  const [state, setState] = useState<State>(initialState);
  const [seen, setSeen] = useState({ open, mode });
  if (seen.open !== open || (open && seen.mode !== mode)) {
    setSeen({ open, mode });
    if (open) setState(initialState);
  }
  const text = (key: string, fallback: string) => t(`bendTremoloBarModal.${key}`, fallback);
  const kinds = mode === 'bend' ? BEND_KINDS : TREMOLO_BAR_KINDS;
  const chosenKind = mode === 'bend' ? state.bendKind : state.tremoloBarKind;
  return (
    <Modal
      open={open}
      onOpenChange={onOpenChange}
      title={mode === 'bend' ? text('titleBend', 'Bend') : text('titleTremoloBar', 'Tremolo bar')}
      className={styles.dialog}
    >
      <div className={styles.body} data-dialog="bend-tremolo-bar" data-mode={mode}>
        {context && (
          <div className={styles.heading} data-bend-heading="">
            {`${context.noteName} \u2022 ${context.durationLabel} \u2022 Bar ${context.barNumber}`}
          </div>
        )}
        <div className={styles.fields}>
          <div className={dialog.field}>
            <span className={dialog.label}>{text('amountLabel', 'Amount')}</span>
            <Select
              options={BEND_AMOUNTS.map((q) => ({ value: String(q), label: formatBendAmount(q) }))}
              value={String(state.amount)}
              onValueChange={(v) => setState((s) => ({ ...s, amount: Number(v) }))}
              className={dialog.select}
              aria-label={text('amountLabel', 'Amount')}
            />
          </div>
          <div className={dialog.field}>
            <span className={dialog.label}>{text('speedLabel', 'Speed')}</span>
            <Select
              options={BEND_SPEEDS.map((s) => ({ value: s, label: text(...speedTexts[s]) }))}
              value={state.speed}
              onValueChange={(v) => setState((s) => ({ ...s, speed: v as BendSpeed }))}
              className={dialog.select}
              aria-label={text('speedLabel', 'Speed')}
            />
          </div>
        </div>
        <div className={styles.kinds}>
          <span className={dialog.label}>{mode === 'bend' ? text('bendListHeading', 'Bend') : text('tremoloBarListHeading', 'Tremolo bar')}</span>
          {kinds.map((kind) => (
            <button
              key={kind}
              type="button"
              className={cx(styles.kind, chosenKind === kind && styles.kindChosen)}
              aria-pressed={chosenKind === kind}
              data-kind={kind}
              onClick={() => setState((s) => (mode === 'bend' ? { ...s, bendKind: kind as BendKind } : { ...s, tremoloBarKind: kind as TremoloBarKind }))}
            >
              {kindIcons[kind]}
              <span>{text(...kindTexts[kind])}</span>
            </button>
          ))}
        </div>
        <div className={styles.divider} />
        <div className={styles.kinds}>
          <span className={dialog.label}>{text('applyToHeading', 'Apply to:')}</span>
          <div className={styles.targets}>
            {(['thisNote', 'beat'] as const).map((target) => (
              <button
                key={target}
                type="button"
                className={cx(styles.target, state.applyTarget === target && styles.targetChosen)}
                aria-pressed={state.applyTarget === target}
                onClick={() => setState((s) => ({ ...s, applyTarget: target }))}
              >
                {target === 'thisNote' ? text('applyThisNote', 'This note') : text('applyBeat', 'Beat')}
              </button>
            ))}
          </div>
        </div>
        <div className={styles.divider} />
        <div className={styles.actions}>
          <button type="button" className={dialog.primary} onClick={() => { onApply(bendTremoloBarConfig(mode, state)); onOpenChange(false); }}>
            {text('applyButton', 'Apply')}
          </button>
          <button type="button" className={dialog.secondary} onClick={() => { onClear({ applyTarget: state.applyTarget, mode }); onOpenChange(false); }}>
            {text('clearButton', 'Clear')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
