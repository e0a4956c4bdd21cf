import { useEffect, useState } from 'react';
import { getAppBuild, getAppVersion, loadAppVersion } from './appInfo';

export function useAppVersionInfo(): { version: string; build: string } {
  const [version, setVersion] = useState(getAppVersion);
  useEffect(() => {
    let mounted = true;
    void loadAppVersion().then((loaded) => {
      if (mounted) setVersion(loaded);
    });
    return () => {
      mounted = false;
    };
  }, []);
  return { version, build: getAppBuild() };
}
