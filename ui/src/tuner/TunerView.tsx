// The whole content of the tuner window: the note with its cents offset, the LED bar, the trail
// canvas and the settings overlay. Readings arrive once per animation frame and are written straight
// into the elements; component state changes only for what the user changes.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ChangeEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { i18n } from '../app/i18n/i18n';
import { cx } from '../components/classNames';
import {
  TUNER_CONFIG_DEFAULTS,
  TUNER_DEV_FIELDS,
  TUNER_SLIDER_DEFAULTS,
  TUNER_SLIDER_MAPPINGS,
  TUNER_SLIDER_RANGES,
  TUNER_SWITCH_DEFAULTS,
  applyDefaultSliderMappings,
  devFieldValue,
  type TunerConfig,
  type TunerNumberKey,
  type TunerSliderKey,
  type TunerSliderValues,
  type TunerSwitchKey,
  type TunerSwitchValues,
} from './tunerConfig';
import { createDetectorState, detectPitchFrame, tunerZone, tunerZoneColor, type TunerReading } from './pitchDetection';
import { rebuildTunerDetector, setTunerLowpass, startTunerAudio, stopTunerAudio, type TunerAudioGraph } from './tunerAudio';
import {
  clearTunerSettings,
  loadTunerSettings,
  readTunerLanguage,
  saveTunerSettings,
  writeTunerLanguage,
  type TunerLanguage,
} from './tunerSettings';
import { LED_CENTER, LED_COUNT, centsText, darkLedStyles, ledStyles, parseNoteName, type LedStyle } from './tunerDisplay';
import { TUNER_HOLD_MS, drawTunerTrail, type TunerHeadMarker, type TunerTrailPoint } from './tunerTrail';
import { TunerDevPanel } from './TunerDevPanel';
import styles from './TunerView.module.css';

export const TUNER_VERSION_LABEL = 'v1.4.1';

interface DeviceOption { value: string; label: string }

const ZONE_CLASS = { green: styles.colorGreen, yellow: styles.colorYellow, red: styles.colorRed } as const;
const PLACEMENT_CLASS = { intune: styles.centsInTune, sharp: styles.centsSharp, flat: styles.centsFlat } as const;

function errorText(error: unknown, t: (key: string) => string): string {
  const name = (error as { name?: unknown } | null)?.name;
  if (name === 'NotAllowedError') return t('tuner.micDenied');
  const message = error instanceof Error ? error.message : (error as { message?: unknown } | null)?.message;
  return `${t('tuner.errorPrefix')}: ${typeof message === 'string' && message ? message : String(error)}`;
}

function Tip({ label, tip }: { label: ReactNode; tip?: string }) {
  return (
    <span className={styles.labelWithTip}>
      {label}
      {tip && <span className={styles.tip} role="tooltip">{tip}</span>}
    </span>
  );
}

interface SliderRowProps {
  id: TunerSliderKey;
  label?: string;
  tip?: string;
  value: number;
  ends: [string, string];
  /** Drawn with its maximum at the left end. */
  reversed?: boolean;
  onChange: (key: TunerSliderKey, value: number) => void;
}

function SliderRow({ id, label, tip, value, ends, reversed, onChange }: SliderRowProps) {
  const [min, max] = TUNER_SLIDER_RANGES[id];
  return (
    <div className={styles.sliderRow}>
      {label && <Tip label={label} tip={tip} />}
      <input
        type="range"
        id={`tuner-slider-${id}`}
        className={cx(styles.slider, reversed && styles.sliderReversed)}
        min={min}
        max={max}
        step={1}
        value={value}
        aria-label={label ?? id}
        onChange={(e) => onChange(id, Number(e.currentTarget.value))}
      />
      <div className={styles.sliderEnds}>
        <span>{ends[0]}</span>
        <span>{ends[1]}</span>
      </div>
    </div>
  );
}

export function TunerView() {
  const { t } = useTranslation();
  const [language, setLanguage] = useState<TunerLanguage>(readTunerLanguage);
  const [initial] = useState(loadTunerSettings);
  // One record shared with the frame loop: handlers change it in place, the next frame reads it.
  const [config] = useState<TunerConfig>(() => initial.config);
  const [sliders, setSliders] = useState<TunerSliderValues>(initial.sliders);
  const [switches, setSwitches] = useState<TunerSwitchValues>(initial.switches);
  const saved = useRef({ sliders: initial.sliders, switches: initial.switches });
  const detectorState = useRef(createDetectorState());
  const graphRef = useRef<TunerAudioGraph>();
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string>();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [devOpen, setDevOpen] = useState(false);
  const [paused, setPaused] = useState(false);
  const pausedRef = useRef(false);
  const [devices, setDevices] = useState<DeviceOption[]>([]);
  const [selectedDevice, setSelectedDevice] = useState('');
  const [devGeneration, setDevGeneration] = useState(0);
  const [trail] = useState<TunerTrailPoint[]>(() => []);
  const head = useRef<TunerHeadMarker>();
  const holdTimer = useRef<ReturnType<typeof setTimeout>>();
  const wakeLock = useRef<{ release(): Promise<void> }>();
  const runningRef = useRef(false);
  const tRef = useRef(t);
  const selectedRef = useRef('');
  useEffect(() => {
    tRef.current = t;
  }, [t]);

  const noteDisplay = useRef<HTMLDivElement>(null);
  const letter = useRef<HTMLSpanElement>(null);
  const accidental = useRef<HTMLSpanElement>(null);
  const octave = useRef<HTMLSpanElement>(null);
  const intuneLeft = useRef<HTMLSpanElement>(null);
  const intuneRight = useRef<HTMLSpanElement>(null);
  const cents = useRef<HTMLDivElement>(null);
  const ledCenter = useRef<HTMLDivElement>(null);
  const leds = useRef<(HTMLDivElement | null)[]>([]);
  const canvas = useRef<HTMLCanvasElement>(null);
  const lane = useRef<HTMLDivElement>(null);
  const devFields = useRef<HTMLDivElement>(null);

  // ---- language: the tuner's own, for as long as the view shows ----
  useLayoutEffect(() => {
    const previousLanguage = i18n.language;
    const previousAttribute = document.documentElement.lang;
    return () => {
      if (previousLanguage && i18n.language !== previousLanguage) void i18n.changeLanguage(previousLanguage);
      document.documentElement.lang = previousAttribute;
    };
  }, []);
  useLayoutEffect(() => {
    if (i18n.language !== language) void i18n.changeLanguage(language);
    writeTunerLanguage(language);
    document.documentElement.lang = language;
  }, [language]);

  const save = useCallback(() => {
    saveTunerSettings(saved.current.sliders, saved.current.switches, config);
  }, [config]);

  const writeDevFields = useCallback(() => {
    const root = devFields.current;
    if (!root) return;
    for (const { key } of TUNER_DEV_FIELDS) {
      const field = root.querySelector<HTMLInputElement | HTMLSelectElement>(`#tuner-dev-${key}`);
      if (field) field.value = String(config[key]);
    }
  }, [config]);

  // ---- display ----
  const paintLeds = useCallback((list: LedStyle[], lit: boolean) => {
    ledCenter.current?.classList.toggle(styles.ledCenterLit, lit);
    list.forEach((style, i) => {
      const el = leds.current[i];
      if (!el) return;
      el.style.background = style.color;
      el.style.opacity = String(style.opacity);
      el.style.boxShadow = style.boxShadow;
      el.style.border = style.border;
    });
  }, []);

  const dimDisplay = useCallback(() => {
    noteDisplay.current?.classList.add(styles.noteDisplayDim);
    if (letter.current) letter.current.textContent = '—';
    for (const el of [accidental.current, octave.current]) if (el) el.textContent = '';
    if (cents.current) cents.current.textContent = '';
    intuneLeft.current?.classList.remove(styles.noteIntuneLit);
    intuneRight.current?.classList.remove(styles.noteIntuneLit);
    paintLeds(darkLedStyles(), false);
  }, [paintLeds]);

  const showReading = useCallback(
    (reading: TunerReading) => {
      const zone = tunerZone(reading.cents, config.greenZoneCents);
      const display = noteDisplay.current;
      if (display) {
        display.classList.remove(styles.noteDisplayDim, styles.colorGreen, styles.colorYellow, styles.colorRed);
        display.classList.add(ZONE_CLASS[zone]);
      }
      const parts = parseNoteName(reading.name);
      if (letter.current) letter.current.textContent = parts.letter;
      if (accidental.current) accidental.current.textContent = parts.accidental;
      if (octave.current) octave.current.textContent = parts.octave;
      const inTune = Math.abs(reading.cents) < config.greenZoneCents;
      intuneLeft.current?.classList.toggle(styles.noteIntuneLit, inTune);
      intuneRight.current?.classList.toggle(styles.noteIntuneLit, inTune);
      const text = centsText(reading.cents, config.greenZoneCents);
      const el = cents.current;
      if (el) {
        el.className = cx(styles.cents, PLACEMENT_CLASS[text.placement], ZONE_CLASS[text.zone]);
        el.replaceChildren();
        const triangle = (s: string) => {
          const span = document.createElement('span');
          span.className = styles.centsTriangle;
          span.textContent = s;
          return span;
        };
        el.append(triangle(text.before), document.createTextNode(` ${text.value}`));
        if (text.after) el.append(document.createTextNode(' '), triangle(text.after));
      }
      paintLeds(ledStyles(reading.cents), inTune);
      if (holdTimer.current) clearTimeout(holdTimer.current);
      holdTimer.current = setTimeout(dimDisplay, TUNER_HOLD_MS);
    },
    [config, dimDisplay, paintLeds],
  );

  // ---- canvas ----
  const sizeCanvas = useCallback(() => {
    const el = canvas.current;
    if (!el) return;
    const ratio = window.devicePixelRatio || 1;
    const rect = el.getBoundingClientRect();
    const width = Math.round(rect.width * ratio);
    const height = Math.round(rect.height * ratio);
    if (el.width === width && el.height === height) return;
    el.width = width;
    el.height = height;
    const ctx = el.getContext('2d');
    ctx?.setTransform(1, 0, 0, 1, 0, 0);
    ctx?.scale(ratio, ratio);
  }, []);

  useEffect(() => {
    const target = lane.current;
    if (!target || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => sizeCanvas());
    observer.observe(target);
    return () => observer.disconnect();
  }, [sizeCanvas]);

  // ---- wake lock ----
  const requestWakeLock = useCallback(() => {
    const nav = navigator as Navigator & { wakeLock?: { request(type: 'screen'): Promise<{ release(): Promise<void>; addEventListener(e: string, f: () => void): void }> } };
    if (!nav.wakeLock || wakeLock.current) return;
    nav.wakeLock
      .request('screen')
      .then((lock) => {
        if (!runningRef.current) {
          void lock.release().catch(() => {});
          return;
        }
        wakeLock.current = lock;
        lock.addEventListener('release', () => {
          if (wakeLock.current === lock) wakeLock.current = undefined;
        });
      })
      .catch(() => {});
  }, []);

  useEffect(() => {
    const onVisible = () => {
      if (document.visibilityState === 'visible' && runningRef.current) requestWakeLock();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      document.removeEventListener('visibilitychange', onVisible);
      const lock = wakeLock.current;
      wakeLock.current = undefined;
      void lock?.release().catch(() => {});
    };
  }, [requestWakeLock]);

  // ---- devices ----
  // A new selection restarts capture, so an earlier failure's banner goes with it.
  const chooseDevice = useCallback((deviceId: string) => {
    selectedRef.current = deviceId;
    setError(undefined);
    setSelectedDevice(deviceId);
  }, []);

  const listDevices = useCallback(async () => {
    if (!navigator.mediaDevices?.enumerateDevices) return;
    let all: MediaDeviceInfo[];
    try {
      all = await navigator.mediaDevices.enumerateDevices();
    } catch {
      return;
    }
    const inputs = all
      .filter((d) => d.kind === 'audioinput')
      .map((d, i) => ({ value: d.deviceId, label: d.label || `${tRef.current('tuner.inputDeviceFallback')} ${i + 1}` }));
    setDevices(inputs);
    const current = selectedRef.current;
    const next = inputs.some((d) => d.value === current) ? current : inputs[0]?.value ?? '';
    if (next !== current) chooseDevice(next);
  }, [chooseDevice]);

  useEffect(() => {
    const media = navigator.mediaDevices;
    if (!media?.addEventListener) return;
    const onChange = () => void listDevices();
    media.addEventListener('devicechange', onChange);
    return () => media.removeEventListener('devicechange', onChange);
  }, [listDevices]);

  // ---- capture: on mount and on every change of the selected device ----
  useEffect(() => {
    let superseded = false;
    let graph: TunerAudioGraph | undefined;
    startTunerAudio(config, selectedDevice || undefined).then(
      (started) => {
        if (superseded) {
          stopTunerAudio(started);
          return;
        }
        graph = started;
        graphRef.current = started;
        detectorState.current = createDetectorState();
        trail.length = 0;
        runningRef.current = true;
        setRunning(true);
        requestWakeLock();
        void listDevices();
        requestAnimationFrame(sizeCanvas);
      },
      (failure: unknown) => {
        if (!superseded) setError(errorText(failure, tRef.current));
      },
    );
    return () => {
      superseded = true;
      if (graph) stopTunerAudio(graph);
      if (graphRef.current === graph) graphRef.current = undefined;
      runningRef.current = false;
      setRunning(false);
    };
  }, [config, selectedDevice, trail, listDevices, requestWakeLock, sizeCanvas]);

  // ---- frame loop ----
  useEffect(() => {
    if (!running) return;
    let frame = 0;
    const step = () => {
      const graph = graphRef.current;
      if (graph && !pausedRef.current) {
        const reading = detectPitchFrame(graph, config, detectorState.current);
        if (reading) {
          const now = performance.now();
          const color = tunerZoneColor(reading.cents, config.greenZoneCents);
          showReading(reading);
          trail.push({ time: now, cents: reading.cents, color, noteName: reading.name, noteChanged: reading.noteChanged });
          head.current = { cents: reading.cents, color, time: now };
        }
      }
      const el = canvas.current;
      const ctx = el?.getContext('2d');
      if (el && ctx) {
        const ratio = window.devicePixelRatio || 1;
        drawTunerTrail(ctx, el.width / ratio, el.height / ratio, trail, head.current, performance.now(), config.trailDurationSec, config.greenZoneCents);
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [running, config, showReading, trail]);

  useEffect(
    () => () => {
      if (holdTimer.current) clearTimeout(holdTimer.current);
    },
    [],
  );

  // ---- settings ----
  const onSlider = (key: TunerSliderKey, value: number) => {
    const next = { ...saved.current.sliders, [key]: value };
    saved.current = { ...saved.current, sliders: next };
    setSliders(next);
    TUNER_SLIDER_MAPPINGS[key](config, value);
    writeDevFields();
    save();
  };

  const onSwitch = (key: TunerSwitchKey, value: boolean) => {
    const next = { ...saved.current.switches, [key]: value };
    saved.current = { ...saved.current, switches: next };
    setSwitches(next);
    Object.assign(config, { [key]: value });
    save();
  };

  const onDevField = (key: TunerNumberKey) => (event: ChangeEvent<HTMLInputElement | HTMLSelectElement>) => {
    const field = TUNER_DEV_FIELDS.find((f) => f.key === key);
    if (!field) return;
    const value = devFieldValue(field, event.currentTarget.value, config[key]);
    Object.assign(config, { [key]: value });
    const graph = graphRef.current;
    if (graph && key === 'bufferSize') rebuildTunerDetector(graph, config);
    if (graph && key === 'lowpassFreq') setTunerLowpass(graph, value);
    save();
  };

  // Typed text that was empty or out of bounds shows the value in effect once the field is left.
  const onDevFieldBlur = (key: TunerNumberKey) => (event: { currentTarget: HTMLInputElement }) => {
    event.currentTarget.value = String(config[key]);
  };

  const onReset = () => {
    clearTunerSettings();
    setDevGeneration((g) => g + 1);
    Object.assign(config, TUNER_CONFIG_DEFAULTS);
    detectorState.current = createDetectorState();
    const nextSliders = { ...TUNER_SLIDER_DEFAULTS };
    const nextSwitches = { ...TUNER_SWITCH_DEFAULTS };
    saved.current = { sliders: nextSliders, switches: nextSwitches };
    setSliders(nextSliders);
    setSwitches(nextSwitches);
    applyDefaultSliderMappings(config);
    const graph = graphRef.current;
    if (graph) {
      rebuildTunerDetector(graph, config);
      setTunerLowpass(graph, config.lowpassFreq);
    }
    requestAnimationFrame(writeDevFields);
    save();
  };

  const openSettings = () => {
    setDevGeneration((g) => g + 1);
    setSettingsOpen(true);
    requestAnimationFrame(writeDevFields);
  };

  const togglePause = () => {
    pausedRef.current = !pausedRef.current;
    setPaused(pausedRef.current);
  };

  const switchRow = (key: TunerSwitchKey, id: string, label: string, tip: string) => (
    <label className={styles.switchRow} htmlFor={id}>
      <Tip label={label} tip={tip} />
      <input
        type="checkbox"
        role="switch"
        id={id}
        className={styles.switch}
        checked={switches[key]}
        aria-checked={switches[key]}
        onChange={(e) => onSwitch(key, e.currentTarget.checked)}
      />
    </label>
  );

  return (
    <div className={styles.root} data-running={running ? 'true' : 'false'}>
      {error && (
        <div className={styles.audioErrorBanner} role="alert">
          {error}
        </div>
      )}
      <div className={styles.display}>
        <div ref={noteDisplay} className={cx(styles.noteDisplay, styles.noteDisplayDim)} data-testid="tuner-note">
          <span ref={intuneLeft} className={styles.noteIntune}>▸</span>
          <span className={styles.noteName}>
            <span ref={letter} className={styles.noteLetter}>—</span>
            <span ref={accidental} className={styles.noteAccidental} />
            <span ref={octave} className={styles.noteOctave} />
          </span>
          <span ref={intuneRight} className={styles.noteIntune}>◂</span>
        </div>
        <div ref={cents} className={styles.cents} data-testid="tuner-cents" />
      </div>
      <div className={styles.ledBar}>
        <div ref={ledCenter} className={styles.ledCenter}>▼</div>
        <div className={styles.ledRow}>
          <span className={styles.ledEnd}>♭</span>
          {Array.from({ length: LED_COUNT }, (_, i) => (
            <div
              key={i}
              ref={(el) => {
                leds.current[i] = el;
              }}
              className={cx(styles.led, i === LED_CENTER && styles.ledMiddle)}
            />
          ))}
          <span className={styles.ledEnd}>♯</span>
        </div>
      </div>
      <div ref={lane} className={styles.lane}>
        <canvas ref={canvas} className={styles.canvas} data-testid="tuner-trail" />
      </div>
      <div className={styles.bottomBar}>
        <button
          type="button"
          className={cx(styles.barButton, paused && styles.barButtonPaused)}
          onClick={togglePause}
          aria-pressed={paused}
          data-testid="tuner-pause"
        >
          {paused ? '▶' : '⏸'}
        </button>
        <button type="button" className={styles.barButton} onClick={openSettings} title={t('tuner.btnSettings')} aria-label={t('tuner.btnSettings')}>
          ⚙
        </button>
        <span className={styles.version}>{TUNER_VERSION_LABEL}</span>
      </div>
      {settingsOpen && (
        <div
          className={styles.backdrop}
          onClick={(e) => {
            if (e.target === e.currentTarget) setSettingsOpen(false);
          }}
        >
          <div className={styles.panel} role="dialog" aria-label={t('tuner.settings')}>
            <div className={styles.panelHeader}>
              <h2 className={styles.heading}>{t('tuner.settings')}</h2>
              <button type="button" className={styles.closeButton} onClick={() => setSettingsOpen(false)} aria-label="✕">
                ✕
              </button>
            </div>
            <SliderRow
              id="sensitivity"
              label={t('tuner.sensitivity')}
              tip={t('tuner.tipSensitivity')}
              value={sliders.sensitivity}
              ends={[t('tuner.sensHigh'), t('tuner.sensLow')]}
              reversed
              onChange={onSlider}
            />
            <SliderRow
              id="smoothness"
              label={t('tuner.smoothness')}
              tip={t('tuner.tipSmoothness')}
              value={sliders.smoothness}
              ends={[t('tuner.smoothFast'), t('tuner.smoothStable')]}
              onChange={onSlider}
            />
            <SliderRow
              id="greenZone"
              label={t('tuner.greenZone')}
              tip={t('tuner.tipGreenZone')}
              value={sliders.greenZone}
              ends={[t('tuner.gzStrict'), t('tuner.gzSoft')]}
              onChange={onSlider}
            />
            {switchRow('rmsGateEnabled', 'tuner-rms-enabled', t('tuner.rmsGate'), t('tuner.tipRmsGate'))}
            <SliderRow id="rmsGate" value={sliders.rmsGate} ends={[t('tuner.rmsSens'), t('tuner.rmsRough')]} onChange={onSlider} />
            {switchRow('spectralEnabled', 'tuner-spec-enabled', t('tuner.spectral'), t('tuner.tipSpectral'))}
            <SliderRow id="spectral" value={sliders.spectral} ends={[t('tuner.specSoft'), t('tuner.specStrict')]} onChange={onSlider} />
            {switchRow('octaveLockEnabled', 'tuner-octave', t('tuner.octaveLock'), t('tuner.tipOctaveLock'))}
            <button type="button" className={styles.devToggle} onClick={() => setDevOpen((v) => !v)} aria-expanded={devOpen}>
              {devOpen ? '▾' : '▸'} {t('tuner.devParams')}
            </button>
            <div ref={devFields} hidden={!devOpen}>
              <TunerDevPanel key={devGeneration} config={config} onFieldChange={onDevField} onFieldBlur={onDevFieldBlur} />
            </div>
            <label className={styles.selectRow} htmlFor="tuner-input-device">
              <span>{t('tuner.inputDevice')}</span>
              <select id="tuner-input-device" value={selectedDevice} onChange={(e) => chooseDevice(e.currentTarget.value)}>
                {devices.map((d) => (
                  <option key={d.value} value={d.value}>
                    {d.label}
                  </option>
                ))}
              </select>
            </label>
            <label className={styles.selectRow} htmlFor="tuner-lang">
              <span>{t('tuner.lang')}</span>
              <select id="tuner-lang" value={language} onChange={(e) => setLanguage(e.currentTarget.value === 'ru' ? 'ru' : 'en')}>
                <option value="ru">{t('tuner.langOptionRu')}</option>
                <option value="en">{t('tuner.langOptionEn')}</option>
              </select>
            </label>
            <button type="button" className={styles.resetButton} onClick={onReset}>
              {t('tuner.resetDefaults')}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
