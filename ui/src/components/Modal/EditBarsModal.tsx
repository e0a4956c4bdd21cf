import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from './Modal';
import { cx } from '../classNames';
import { NumberStepper } from '../../tools/stepper/NumberStepper';
import { clampBarNumber, clampPasteRepeatCount } from './editDialogRules';
import styles from './EditDialog.module.css';

export type EditBarsVariant = 'copy' | 'cut' | 'paste' | 'empty';
export type EditBarsScope = 'current' | 'all';
export type EditBarsPasteMode = 'at' | 'before' | 'end';

export interface EditBarsDialogValue {
  fromBar: number;
  toBar: number;
  scope?: EditBarsScope;
  pasteMode?: EditBarsPasteMode;
  pasteRepeatCount?: number;
}

export interface EditBarsModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  variant: EditBarsVariant;
  title: string;
  totalBars: number;
  initialFromBar: number;
  initialToBar: number;
  initialScope?: EditBarsScope;
  initialPasteMode?: EditBarsPasteMode;
  clipboardBarCount?: number;
  onApply: (value: EditBarsDialogValue) => void;
  onCancel: () => void;
}

/** The dialog's result, every number limited. */
export function editBarsValue(
  variant: EditBarsVariant,
  state: { from: number; to: number; scope: EditBarsScope; pasteMode: EditBarsPasteMode; times: number },
  totalBars: number,
): EditBarsDialogValue {
  const value: EditBarsDialogValue = { fromBar: clampBarNumber(state.from, totalBars), toBar: clampBarNumber(state.to, totalBars) };
  if (variant === 'copy' || variant === 'empty') value.scope = state.scope;
  if (variant === 'paste') {
    value.pasteMode = state.pasteMode;
    value.pasteRepeatCount = clampPasteRepeatCount(state.times);
  }
  return value;
}

// The bar range, the tracks and the paste options of a bar copy, cut, paste or clear.
export function EditBarsModal({
  open,
  onOpenChange,
  variant,
  title,
  totalBars,
  initialFromBar,
  initialToBar,
  initialScope = 'current',
  initialPasteMode = 'at',
  clipboardBarCount = 1,
  onApply,
  onCancel,
}: EditBarsModalProps) {
  const { t } = useTranslation('common');
  const fresh = () => ({
    from: clampBarNumber(initialFromBar, totalBars),
    to: clampBarNumber(initialToBar, totalBars),
    scope: initialScope,
    pasteMode: initialPasteMode,
    times: 1,
  });
  const [state, setState] = useState(fresh);
  const key = [open, initialFromBar, initialToBar, initialScope, initialPasteMode, totalBars].join('|');
  const [seen, setSeen] = useState(key);
  if (seen !== key) {
    setSeen(key);
    if (open) setState(fresh());
  }
  const bar = (v: number) => clampBarNumber(v, totalBars);
  const maxBar = Math.max(1, totalBars);
  const set = (patch: Partial<typeof state>) => setState((s) => ({ ...s, ...patch }));
  const barStepper = (field: 'from' | 'to', aria: [string, string, string]) => (
    <NumberStepper
      editable
      value={state[field]}
      min={1}
      max={maxBar}
      onValueChange={(v) => set({ [field]: bar(v) })}
      onDecrease={() => setState((s) => ({ ...s, [field]: bar(s[field] - 1) }))}
      onIncrease={() => setState((s) => ({ ...s, [field]: bar(s[field] + 1) }))}
      inputAriaLabel={aria[0]}
      decreaseAriaLabel={aria[1]}
      increaseAriaLabel={aria[2]}
    />
  );
  const choice = <T extends string>(current: T, value: T, label: string, pick: (v: T) => void) => (
    <button key={value} type="button" className={cx(styles.choice, current === value && styles.chosen)} aria-pressed={current === value} onClick={() => pick(value)}>
      {label}
    </button>
  );
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={title} className={styles.dialog}>
      <div className={styles.body} data-dialog="edit-bars" data-variant={variant}>
        <div className={styles.fields}>
          {variant !== 'paste' && (
            <div className={styles.field}>
              <span className={styles.label}>{t('editBarsModal.barsLabel', 'Bars')}</span>
              {barStepper('from', [
                t('editBarsModal.fromBarAria', 'From bar'),
                t('editBarsModal.decreaseFromBar', 'Decrease from bar'),
                t('editBarsModal.increaseFromBar', 'Increase from bar'),
              ])}
              <span className={styles.toLabel}>{t('editBarsModal.toLabel', 'to')}</span>
              {barStepper('to', [
                t('editBarsModal.toBarAria', 'To bar'),
                t('editBarsModal.decreaseToBar', 'Decrease to bar'),
                t('editBarsModal.increaseToBar', 'Increase to bar'),
              ])}
            </div>
          )}
          {(variant === 'copy' || variant === 'empty') && (
            <div className={styles.choices}>
              {choice(state.scope, 'all', t('editBarsModal.scopeAllTracks', 'All the tracks'), (scope) => set({ scope }))}
              {choice(state.scope, 'current', t('editBarsModal.scopeCurrentTrack', 'Only the current track'), (scope) => set({ scope }))}
            </div>
          )}
          {variant === 'paste' && (
            <>
              {state.pasteMode !== 'end' && (
                <div className={styles.field}>
                  <span className={styles.label}>{t('editBarsModal.pasteTargetLabel', 'Target bar')}</span>
                  {barStepper('from', [
                    t('editBarsModal.pasteTargetAria', 'Paste target bar'),
                    t('editBarsModal.decreasePasteTarget', 'Decrease paste target bar'),
                    t('editBarsModal.increasePasteTarget', 'Increase paste target bar'),
                  ])}
                </div>
              )}
              <div className={styles.field}>
                <span className={styles.label}>
                  {t('editBarsModal.pasteRepeatLabel', 'Times ({{count}} bars each)', { count: clipboardBarCount })}
                </span>
                <NumberStepper
                  editable
                  value={state.times}
                  min={1}
                  max={99}
                  onValueChange={(v) => set({ times: clampPasteRepeatCount(v) })}
                  onDecrease={() => setState((s) => ({ ...s, times: clampPasteRepeatCount(s.times - 1) }))}
                  onIncrease={() => setState((s) => ({ ...s, times: clampPasteRepeatCount(s.times + 1) }))}
                  inputAriaLabel={t('editBarsModal.pasteRepeatAria', 'Paste repeat count')}
                  decreaseAriaLabel={t('editBarsModal.decreasePasteRepeat', 'Decrease paste repeat count')}
                  increaseAriaLabel={t('editBarsModal.increasePasteRepeat', 'Increase paste repeat count')}
                />
              </div>
              <div className={cx(styles.choices, styles.column)}>
                {choice(state.pasteMode, 'at', t('editBarsModal.pasteAtSelection', 'Paste the clipboard at the selection'), (pasteMode) => set({ pasteMode }))}
                {choice(state.pasteMode, 'before', t('editBarsModal.pasteBeforeSelection', 'Insert the clipboard before selection'), (pasteMode) => set({ pasteMode }))}
                {choice(state.pasteMode, 'end', t('editBarsModal.pasteAtEnd', 'Add the clipboard at the end of the score'), (pasteMode) => set({ pasteMode }))}
              </div>
            </>
          )}
        </div>
        <div className={styles.actions}>
          <button type="button" className={styles.primary} onClick={() => { onApply(editBarsValue(variant, state, totalBars)); onOpenChange(false); }}>
            {t('editBarsModal.applyButton', 'Apply')}
          </button>
          <button type="button" className={styles.secondary} onClick={() => { onCancel(); onOpenChange(false); }}>
            {t('editBarsModal.cancelButton', 'Cancel')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
