import { useEffect, useState } from 'react';
import { invoke, listen, currentWindowLabel } from '/native/core.js';

interface BootState {
  label: string;
  version?: string;
  reply?: unknown;
  event?: unknown;
}

declare global {
  interface Window {
    velmorBoot?: Promise<BootState>;
  }
}

// What the page learnt from the desktop on start; end-to-end tests read it.
function bootState(onChange: (state: BootState) => void): Promise<BootState> {
  const state: BootState = { label: currentWindowLabel() ?? '' };
  return (async () => {
    await listen('boot://ping', (e) => {
      state.event = e.payload;
      onChange({ ...state });
    });
    state.version = await invoke<string>('app:version');
    state.reply = await invoke('greet', { name: 'Velmor' });
    onChange({ ...state });
    return state;
  })();
}

export function App() {
  const [state, setState] = useState<BootState>({ label: currentWindowLabel() ?? '' });
  useEffect(() => {
    if (!window.velmorBoot) window.velmorBoot = bootState(setState);
  }, []);
  return (
    <main>
      <h1>Velmor</h1>
      <div>
        Version <span id="version">{state.version ?? '…'}</span> · window <span id="label">{state.label}</span>
      </div>
      <div>
        Event: <code id="event">{state.event === undefined ? 'none yet' : JSON.stringify(state.event)}</code>
      </div>
    </main>
  );
}
