// The root of the tuner window: the view, filling the window, with the window's close handling.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { TunerView } from './TunerView';
import { useTunerCloseRequest } from './tunerWindow';
import appStyles from '../app/App.module.css';

export function TunerStandaloneRoot() {
  const { t } = useTranslation();
  useTunerCloseRequest();
  // The page's own title would replace the window's; it names the tuner instead.
  const title = t('topMenu.openTuner', 'Tuner');
  useEffect(() => {
    document.title = title;
  }, [title]);
  return (
    <div className={appStyles.tunerStandaloneRoot} data-window="tuner">
      <TunerView />
    </div>
  );
}
