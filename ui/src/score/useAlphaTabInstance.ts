import { useEffect, useRef, useState } from 'react';
import * as alphaTab from '@coderline/alphatab';
import { useLatestRef } from '../components/useLatestRef';
import { setAlphaTabColors, setAlphaTabDefaults, type ScoreAreaTheme } from './alphaTabSettings';
import { guardEmptyScoreMidiLoad } from './emptyScoreMidiGuard';
import { ignoreRepliesForReplacedScores } from './renderReplyFence';
import { dropDeferredMidi, holdRenderEventsForDeferredMidi, type DeferredMidiApi } from './deferredScoreMidi';
import { guardWorkletOutputStart } from '../player/workletOutputStart';

type HostElement = HTMLDivElement & { at?: alphaTab.AlphaTabApi };

// One instance per caller for its whole life: created once the host is in the document, coloured
// for the score-area theme whenever it changes, destroyed on unmount.
export function useAlphaTabInstance(configure: (settings: alphaTab.Settings) => void, theme: ScoreAreaTheme) {
  const hostRef = useRef<HostElement | null>(null);
  const [api, setApi] = useState<alphaTab.AlphaTabApi | null>(null);
  const themeRef = useLatestRef(theme);
  const configureRef = useLatestRef(configure);

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return undefined;
    const settings = new alphaTab.Settings();
    setAlphaTabDefaults(settings, themeRef.current);
    configureRef.current(settings);
    guardWorkletOutputStart();
    const instance = new alphaTab.AlphaTabApi(host, settings);
    guardEmptyScoreMidiLoad(instance);
    ignoreRepliesForReplacedScores(instance);
    holdRenderEventsForDeferredMidi(instance as unknown as DeferredMidiApi);
    host.at = instance;
    setApi(instance);
    return () => {
      if (host.at === instance) host.at = undefined;
      setApi(null);
      dropDeferredMidi(instance);
      instance.destroy();
    };
    // The two refs never change: the instance is made once.
  }, [configureRef, themeRef]);

  useEffect(() => {
    if (!api) return;
    setAlphaTabColors(api.settings, theme);
    api.updateSettings();
    if (api.score) api.render();
  }, [api, theme]);

  return { api, hostRef };
}
