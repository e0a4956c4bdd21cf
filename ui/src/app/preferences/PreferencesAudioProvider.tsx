// Offers the audio page its state while the dialog shows that page. The driver list is refreshed
// when the page becomes enabled while nothing plays, and again when playback ends.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { reaction } from 'mobx';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../rootStoreContext';
import { PreferencesAudioModel } from './PreferencesAudioModel';

const PreferencesAudioContext = createContext<PreferencesAudioModel | null>(null);

export function PreferencesAudioProvider({ children, enabled }: { children?: ReactNode; enabled: boolean }) {
  const root = useRootStore();
  const { t } = useTranslation('common');
  const [model] = useState(
    () =>
      new PreferencesAudioModel({
        instrumentInput: root.instrumentInput,
        playerBar: root.playerBar,
        audioConfig: root.audioConfig,
        toast: root.toast,
        t: (key, params) => t(key, params),
      }),
  );
  useEffect(() => {
    if (!enabled) return undefined;
    if (!root.playerBar.isPlaying) void model.refreshDrivers();
    return reaction(
      () => root.playerBar.isPlaying,
      (playing) => {
        if (!playing) void model.refreshDrivers();
      },
    );
  }, [enabled, model, root]);
  return <PreferencesAudioContext.Provider value={model}>{children}</PreferencesAudioContext.Provider>;
}

export function usePreferencesAudio(): PreferencesAudioModel {
  const model = useContext(PreferencesAudioContext);
  if (!model) throw new Error('usePreferencesAudio must be used inside PreferencesAudioProvider');
  return model;
}
