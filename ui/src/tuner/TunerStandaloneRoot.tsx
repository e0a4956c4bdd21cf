// The root of the tuner window: the view, filling the window, with the window's close handling.
import { TunerView } from './TunerView';
import { useTunerCloseRequest } from './tunerWindow';
import appStyles from '../app/App.module.css';

export function TunerStandaloneRoot() {
  useTunerCloseRequest();
  return (
    <div className={appStyles.tunerStandaloneRoot} data-window="tuner">
      <TunerView />
    </div>
  );
}
