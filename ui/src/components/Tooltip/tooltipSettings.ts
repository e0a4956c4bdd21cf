import { createContext, useContext } from 'react';

/** Where tooltips learn whether the user wants them: the window's user settings store. */
export interface TooltipSettingsSource {
  settings: { showTooltips: boolean };
}

export const TooltipSettingsContext = createContext<TooltipSettingsSource | null>(null);

/** Read inside an observer, so every tooltip follows the setting at once. */
export function useShowTooltips(): boolean {
  const source = useContext(TooltipSettingsContext);
  return source ? source.settings.showTooltips : true;
}
