import { observer } from 'mobx-react-lite';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import type * as alphaTab from '@coderline/alphatab';
import type { AppearanceStore } from './AppearanceStore';
import { ZOOM_STEPS_PERCENT } from './zoom';
import styles from './ZoomSelect.module.css';

export interface ZoomSelectProps {
  appearance: AppearanceStore;
  api: alphaTab.AlphaTabApi | null;
}

export const ZoomSelect = observer(function ZoomSelect({ appearance, api }: ZoomSelectProps) {
  const { t } = useTranslation('common');
  useEffect(() => {
    appearance.attachApi(api);
  }, [appearance, api]);
  const current = appearance.zoomPercent;
  const steps: number[] = [...ZOOM_STEPS_PERCENT];
  // A zoom set between the steps (from the menu or an undo) still shows as chosen.
  if (!steps.includes(current)) steps.push(current);
  steps.sort((a, b) => a - b);
  return (
    <select
      className={styles.zoomSelect}
      title={t('alphaTabControls.zoomLevel')}
      aria-label={t('alphaTabControls.zoomLevel')}
      value={current}
      onChange={(e) => appearance.setZoomPercent(Number(e.target.value))}
    >
      {steps.map((step) => (
        <option key={step} value={step}>{`${step}%`}</option>
      ))}
    </select>
  );
});
