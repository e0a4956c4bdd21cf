import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { committedTempo, parseTempoInput } from './tempoInput';
import type { PlayerBarView } from './panelStores';
import styles from './PlaybackMetricsPanel.module.css';

interface TempoFieldProps {
  playerBar: PlayerBarView;
}

export const TempoField = observer(function TempoField({ playerBar }: TempoFieldProps) {
  const { t } = useTranslation('common');
  const [text, setText] = useState(String(playerBar.temp));
  const [focused, setFocused] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  // A blur caused by Escape or by our own outside-press commit must not commit (again).
  const skipBlurCommit = useRef(false);
  const textRef = useRef(text);
  textRef.current = text;

  useEffect(() => {
    if (!focused) setText(String(playerBar.temp));
  }, [focused, playerBar.temp]);

  const commit = () => {
    const tempo = committedTempo(textRef.current);
    if (tempo === null) {
      setText(String(playerBar.temp));
      return;
    }
    playerBar.setTemp(tempo);
    setText(String(tempo));
  };

  useEffect(() => {
    if (!focused) return undefined;
    // A press on the score does not always move the focus, so the field watches presses itself.
    const onPointerDown = (event: PointerEvent) => {
      const input = inputRef.current;
      if (!input || input.contains(event.target as Node)) return;
      commit();
      skipBlurCommit.current = true;
      input.blur();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  });

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      commit();
      skipBlurCommit.current = true;
      event.currentTarget.blur();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      setText(String(playerBar.temp));
      skipBlurCommit.current = true;
      event.currentTarget.blur();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    const pasted = event.clipboardData.getData('text').trim();
    if (parseTempoInput(pasted)) setText(pasted);
  };

  return (
    <input
      ref={inputRef}
      className={styles.tempoInput}
      type="text"
      inputMode="numeric"
      pattern="[0-9]*"
      autoComplete="off"
      aria-label={t('playerBar.tempoAria', 'Tempo')}
      value={text}
      onChange={(event) => {
        if (parseTempoInput(event.target.value)) setText(event.target.value);
      }}
      onFocus={() => {
        skipBlurCommit.current = false;
        setFocused(true);
      }}
      onBlur={() => {
        if (!skipBlurCommit.current) commit();
        skipBlurCommit.current = false;
        setFocused(false);
      }}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
    />
  );
});
