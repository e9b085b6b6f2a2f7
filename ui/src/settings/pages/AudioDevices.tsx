// The section "Устройства звука": which microphone records, its test with a
// live level meter, its gain, and which device plays.
import { useCallback, useEffect, useRef, useState } from "react";
import { messageOf } from "../../core/native/errors";
import { t } from "../../core/texts";
import { OUTPUT_STATE_EVENT, outputRefusal } from "../../media/audio/context";
import { captureMic, micDbOf, openMic, withMicDb, type MicCapture } from "../../media/audio/mic";
import {
  NO_DEVICES,
  clipShown,
  clipsAt,
  holdPeak,
  levelOf,
  peakOf,
  readDevices,
  resolveChoice,
  resolvedDevice,
  typedGain,
  type DeviceEntry,
  type DeviceLists,
  type PeakHold,
  type Resolved,
} from "./audioDevicesModel";
import { Section, type SectionProps } from "./GeneralSections";

const canCapture = (): boolean => typeof navigator.mediaDevices?.getUserMedia === "function";
const canChooseOutput = (): boolean =>
  typeof HTMLMediaElement !== "undefined" && typeof (HTMLMediaElement.prototype as { setSinkId?: unknown }).setSinkId === "function";

function useDevices(): [DeviceLists, () => void] {
  const [lists, setLists] = useState<DeviceLists>(NO_DEVICES);
  const reread = useCallback(() => {
    void readDevices(navigator.mediaDevices).then(setLists);
  }, []);
  useEffect(() => {
    reread();
    const devices = navigator.mediaDevices;
    devices?.addEventListener?.("devicechange", reread);
    return () => devices?.removeEventListener?.("devicechange", reread);
  }, [reread]);
  return [lists, reread];
}

function StateNote({ resolved }: { resolved: Resolved }) {
  if (resolved.state === "byName") return <p className="qs-section__hint" data-aud-state="byName">{t("aud.by_name")}</p>;
  if (resolved.state === "missing") return <p className="qs-danger" data-aud-state="missing">{t("aud.missing")}</p>;
  return null;
}

function DeviceSelect({ label, list, resolved, onPick, attr }: { label: string; list: DeviceEntry[]; resolved: Resolved; onPick: (d: DeviceEntry | null) => void; attr: string }) {
  const device = resolvedDevice(resolved);
  return (
    <label className="qs-row">
      <span>{label}</span>
      <select
        {...{ [attr]: "" }}
        value={device?.id ?? ""}
        onChange={(e) => onPick(list.find((d) => d.id === e.target.value) ?? null)}
      >
        <option value="">{t("aud.system_default")}</option>
        {list.map((d) => (
          <option key={d.id} value={d.id}>
            {d.label || t("aud.unnamed")}
          </option>
        ))}
      </select>
    </label>
  );
}

interface Meter {
  level: number;
  peak: number;
  clip: boolean;
}

const QUIET: Meter = { level: 0, peak: 0, clip: false };

/** The running test: the recording chain in live mode, a raw and a processed analyser, one reading per frame. */
function useMicTest(deviceId: string | null, db: number) {
  const [on, setOn] = useState(false);
  const [meter, setMeter] = useState<Meter>(QUIET);
  const [error, setError] = useState("");
  const chain = useRef<MicCapture | null>(null);
  const dbRef = useRef(db);
  dbRef.current = db;

  useEffect(() => {
    chain.current?.setDb(db);
  }, [db]);

  useEffect(() => {
    if (!on) return;
    const Make = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
    if (!Make) return;
    let live = true;
    let frame = 0;
    const ctx = new Make();
    const stop = () => {
      live = false;
      cancelAnimationFrame(frame);
      chain.current?.close();
      chain.current = null;
      void ctx.close().catch(() => undefined);
      setMeter(QUIET);
    };
    setError("");
    captureMic(ctx, { processing: "raw", deviceId, live: true, db: dbRef.current }).then(
      (capture) => {
        if (!live) return capture.close();
        chain.current = capture;
        const processed = ctx.createAnalyser();
        const raw = ctx.createAnalyser();
        processed.fftSize = raw.fftSize = 1024;
        (capture.node ?? capture.source).connect(processed);
        capture.source.connect(raw);
        const a = new Float32Array(1024);
        const b = new Float32Array(1024);
        let held: PeakHold = { value: 0, at: 0 };
        let clipAt = -Infinity;
        const tick = () => {
          if (!live) return;
          const now = performance.now();
          raw.getFloatTimeDomainData(a);
          processed.getFloatTimeDomainData(b);
          if (clipsAt(peakOf(a), dbRef.current)) clipAt = now;
          const level = levelOf(b);
          held = holdPeak(held, level, now);
          setMeter({ level, peak: held.value, clip: clipShown(clipAt, now) });
          frame = requestAnimationFrame(tick);
        };
        frame = requestAnimationFrame(tick);
      },
      (e: unknown) => {
        if (!live) return;
        setError(messageOf(e));
        setOn(false);
      },
    );
    return stop;
  }, [on, deviceId]);

  return { on, setOn, meter, error };
}

function LevelMeter({ meter }: { meter: Meter }) {
  return (
    <div className="qs-aud-meter" data-mic-level={meter.level.toFixed(3)}>
      <div className="qs-aud-meter__bar" style={{ width: `${meter.level * 100}%` }} />
      <div className="qs-aud-meter__peak" style={{ left: `${meter.peak * 100}%` }} data-mic-peak={meter.peak.toFixed(3)} />
    </div>
  );
}

function OutputPart({ settings, onChange, outputs }: SectionProps & { outputs: DeviceEntry[] }) {
  const [refused, setRefused] = useState(outputRefusal);
  useEffect(() => {
    const update = () => setRefused(outputRefusal());
    window.addEventListener(OUTPUT_STATE_EVENT, update);
    return () => window.removeEventListener(OUTPUT_STATE_EVENT, update);
  }, []);
  const resolved = resolveChoice(settings.audioOut, outputs);
  const pick = (d: DeviceEntry | null) => {
    onChange({ ...settings, audioOut: d ? { id: d.id, label: d.label } : null });
    window.dispatchEvent(new CustomEvent("qn-audio-out", { detail: d?.id ?? "" }));
  };
  const cannot = !canChooseOutput() ? t("aud.out_unsupported") : outputs.length === 0 ? t("aud.out_none") : "";
  return (
    <>
      <h4 className="qs-sub">{t("aud.output")}</h4>
      {refused !== null && (
        <p className="qs-danger" data-aud-out-refused>
          {t("aud.out_refused")} {refused && t("aud.out_reason", { v0: refused })}
        </p>
      )}
      {cannot ? (
        <p className="qs-section__hint" data-aud-out-cannot>
          {t("aud.out_cannot")} {cannot}. {t("aud.out_follows")}
        </p>
      ) : (
        <>
          <DeviceSelect label={t("aud.out_list")} list={outputs} resolved={resolved} onPick={pick} attr="data-aud-output" />
          <StateNote resolved={resolved} />
          <p className="qs-section__hint">{t("aud.out_hint")}</p>
        </>
      )}
    </>
  );
}

export function AudioDevicesSection({ settings, onChange }: SectionProps) {
  const [lists, reread] = useDevices();
  const [allowError, setAllowError] = useState("");
  const capture = canCapture();
  const resolved = resolveChoice(settings.audioIn, lists.inputs);
  const device = resolvedDevice(resolved);
  const db = micDbOf(settings.micGain, device?.id ?? null, device?.label ?? null);
  const test = useMicTest(device?.id ?? null, db);

  const allow = async () => {
    setAllowError("");
    try {
      const stream = await openMic({ audio: true });
      for (const track of stream.getTracks()) track.stop();
    } catch (e) {
      setAllowError(messageOf(e));
    } finally {
      reread();
    }
  };
  const pickInput = (d: DeviceEntry | null) => onChange({ ...settings, audioIn: d ? { id: d.id, label: d.label } : null });
  const setGain = (v: unknown) => {
    onChange({ ...settings, micGain: withMicDb(settings.micGain, device?.id ?? null, device?.label ?? "", typedGain(v)) });
    if (capture) test.setOn(true);
  };

  return (
    <Section id="audioDevices" title={t("set.audio_devices")}>
      <p className="qs-section__hint">{t("aud.intro")}</p>
      {!capture && <p className="qs-danger" data-aud-no-capture>{t("aud.no_capture")}</p>}
      <h4 className="qs-sub">{t("aud.input")}</h4>
      {!lists.labeled && (
        <div className="qs-line">
          <button type="button" className="qs-btn" onClick={() => void allow()} disabled={!capture} data-aud-allow>
            {t("aud.allow")}
          </button>
          <span className="qs-section__hint">{t("aud.allow_hint")}</span>
        </div>
      )}
      {allowError && <p className="qs-danger" data-aud-allow-error>{t("aud.open_failed")} {allowError}</p>}
      <DeviceSelect label={t("aud.mic")} list={lists.inputs} resolved={resolved} onPick={pickInput} attr="data-aud-input" />
      <StateNote resolved={resolved} />
      <div className="qs-line">
        <button type="button" className="qs-btn" disabled={!capture} onClick={() => test.setOn(!test.on)} data-aud-test={test.on ? "on" : "off"}>
          {test.on ? t("aud.test_stop") : t("aud.test")}
        </button>
        <span className="qs-section__hint">{test.on ? t("aud.test_open") : t("aud.test_hint")}</span>
      </div>
      {test.on && (
        <>
          <LevelMeter meter={test.meter} />
          {test.meter.clip && <p className="qs-danger" data-mic-clip>{t("aud.clip")}</p>}
          <p className="qs-section__hint">{t("aud.level_hint")}</p>
        </>
      )}
      {test.error && <p className="qs-danger" data-aud-test-error>{t("aud.open_failed")} {test.error}</p>}
      <div className="qs-line">
        <span>{t("aud.gain")}</span>
        <input type="range" min={0} max={20} step={1} value={db} onChange={(e) => setGain(e.target.value)} data-aud-gain-range />
        <input type="number" min={0} max={20} step={1} value={db} onChange={(e) => setGain(e.target.value)} data-aud-gain />
        <span>{t("aud.db")}</span>
        <button type="button" className="qs-btn" disabled={db === 0} onClick={() => setGain(0)} data-aud-gain-reset>
          {t("aud.reset")}
        </button>
      </div>
      <p className="qs-section__hint">{t("aud.gain_note")}</p>
      <hr className="qs-divider" />
      <OutputPart settings={settings} onChange={onChange} onData={() => undefined} outputs={lists.outputs} />
    </Section>
  );
}
