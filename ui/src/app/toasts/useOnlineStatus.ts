import { useEffect, useState } from 'react';

function browserOnline(): boolean {
  return typeof navigator === 'undefined' || typeof navigator.onLine !== 'boolean' ? true : navigator.onLine;
}

/** The browser's connection flag, followed through the window's online and offline events. */
export function useOnlineStatus(): { isOnline: boolean } {
  const [isOnline, setIsOnline] = useState(browserOnline);
  useEffect(() => {
    const online = () => setIsOnline(true);
    const offline = () => setIsOnline(false);
    window.addEventListener('online', online);
    window.addEventListener('offline', offline);
    // The flag is read once more now that the events are followed: a change between the first
    // render and this subscription would otherwise be missed until the next event.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setIsOnline(browserOnline());
    return () => {
      window.removeEventListener('online', online);
      window.removeEventListener('offline', offline);
    };
  }, []);
  return { isOnline };
}
