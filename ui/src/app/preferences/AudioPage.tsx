import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { Select } from '../../components/Select/Select';
import { usePreferencesAudio } from './PreferencesAudioProvider';
import styles from './PreferencesDialog.module.css';

/**
 * Driver, output and input devices (for a driver that offers a choice of them), output, input,
 * buffer size and sample rate; every change is applied at once.
 */
export const AudioPage = observer(function AudioPage() {
  const { t } = useTranslation('common');
  const audio = usePreferencesAudio();
  const shown = audio.playbackPlaceholder ?? audio;
  const locked = audio.lockedDuringPlayback || audio.loading;
  const fields = [
    { key: 'audioDriver', options: shown.driverOptions, value: shown.selectedDriver, set: audio.setSelectedDriver },
    { key: 'outputDevice', options: shown.outputDeviceOptions, value: shown.selectedOutputDevice, set: audio.setSelectedOutputDevice },
    { key: 'audioOutput', options: shown.outputOptions, value: shown.selectedOutput, set: audio.setSelectedOutput },
    { key: 'inputDevice', options: shown.inputDeviceOptions, value: shown.selectedInputDevice, set: audio.setSelectedInputDevice },
    { key: 'audioInput', options: shown.inputOptions, value: shown.selectedInput, set: audio.setSelectedInput },
    { key: 'bufferSize', options: shown.bufferSizeOptions, value: shown.selectedBufferSize, set: audio.setSelectedBufferSize },
    { key: 'sampleRate', options: shown.sampleRateOptions, value: shown.selectedSampleRate, set: audio.setSelectedSampleRate },
  ].filter((field) => !isDeviceField(field.key) || field.options.length > 0);
  return (
    <div className={styles.page} data-preferences-page="audioMidi">
      {fields.map((field) => (
        <div key={field.key} className={styles.field} data-audio-field={field.key}>
          <span className={styles.fieldTitle}>{t(`preferences.audioMidi.${field.key}`)}</span>
          <Select
            options={field.options}
            value={field.value}
            disabled={locked || field.options.length === 0}
            onValueChange={(value) => void field.set(value)}
          />
        </div>
      ))}
      {shown.deviceNotes.map((note) => (
        <p key={note} className={styles.fieldNote} data-audio-note="">
          {note}
        </p>
      ))}
    </div>
  );
});

// Only a driver with a choice of devices has device fields.
const isDeviceField = (key: string) => key === 'outputDevice' || key === 'inputDevice';
