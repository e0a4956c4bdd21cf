// The developer parameters: one number field per key, created with the value in effect. The
// buffer size is a choice of the sizes the analyser takes, not free text.
import type { ChangeEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { TUNER_BUFFER_SIZES, TUNER_DEV_FIELDS, type TunerConfig, type TunerNumberKey } from './tunerConfig';
import styles from './TunerView.module.css';

export interface TunerDevPanelProps {
  config: TunerConfig;
  onFieldChange: (key: TunerNumberKey) => (event: ChangeEvent<HTMLInputElement | HTMLSelectElement>) => void;
  onFieldBlur?: (key: TunerNumberKey) => (event: { currentTarget: HTMLInputElement }) => void;
}

export function TunerDevPanel({ config, onFieldChange, onFieldBlur }: TunerDevPanelProps) {
  const { t } = useTranslation();
  return (
    <div className={styles.devPanel}>
      {TUNER_DEV_FIELDS.map(({ key, step, min, max }) => (
        <label key={key} className={styles.devRow} htmlFor={`tuner-dev-${key}`}>
          <span className={styles.labelWithTip}>
            {key}
            <span className={styles.tip} role="tooltip">
              {t(`tuner.devTips.${key}`)}
            </span>
          </span>
          {key === 'bufferSize' ? (
            <select id="tuner-dev-bufferSize" className={styles.devField} defaultValue={config.bufferSize} onChange={onFieldChange(key)}>
              {TUNER_BUFFER_SIZES.map((size) => (
                <option key={size} value={size}>
                  {size}
                </option>
              ))}
            </select>
          ) : (
          <input
            type="number"
            id={`tuner-dev-${key}`}
            className={styles.devField}
            step={step}
            min={min}
            max={max}
            defaultValue={config[key]}
            onChange={onFieldChange(key)}
            onBlur={onFieldBlur?.(key)}
          />
          )}
        </label>
      ))}
    </div>
  );
}
