// The hidden switchboard of the drawing engine's feature flags, revealed by
// five clicks on the version. A change writes the whole normalised set.
import { ENGINE_FLAGS, type EngineFlag } from "../../core/model/defaults";
import { isRec } from "../../core/model/types";
import { engineFlagsOf } from "../../core/model/normalize";
import { hasText, t } from "../../core/texts";
import { Section, type SectionProps } from "./GeneralSections";

interface FlagNotes {
  needs?: string;
  restart?: boolean;
  risky?: boolean;
}

const WINDOW_AND_FILE = "engine.needs.window_file";

export const FLAG_NOTES: Readonly<Partial<Record<EngineFlag, FlagNotes>>> = {
  enabled: { restart: true },
  montage: { needs: "render" },
  render: { restart: true },
  isolation: { restart: true },
  canvas: { needs: "render", restart: true },
  color: { needs: "render" },
  fx: { needs: "render" },
  webcodecs: { needs: "render + montage", risky: true },
  depth: { needs: WINDOW_AND_FILE },
  canvasGroupFx: { needs: "canvas" },
  mblur: { needs: WINDOW_AND_FILE },
  feedback: { needs: "render (+ color / fx)" },
};

/** The stored flags with one changed, normalised as reading them would. */
export function withEngineFlag(settings: Record<string, unknown>, flag: EngineFlag, on: boolean): Record<string, unknown> {
  const features = isRec(settings.features) ? settings.features : {};
  return { ...settings, features: { ...features, gpuEngine: engineFlagsOf({ ...engineFlagsOf(features.gpuEngine), [flag]: on }) } };
}

const label = (flag: EngineFlag) => (hasText(`engine.flag.${flag}`) ? t(`engine.flag.${flag}`) : flag);

export function EngineFlagsSection({ settings, onChange }: SectionProps) {
  const flags = engineFlagsOf(isRec(settings.features) ? settings.features.gpuEngine : undefined);
  return (
    <Section id="engineFlags" title={t("engine.flags")} hint={t("engine.flags.hint")}>
      <div className="qs-flags" data-engine-flags="1">
        {ENGINE_FLAGS.map((flag) => {
          const notes = FLAG_NOTES[flag] ?? {};
          return (
            <label key={flag} className={flag === "enabled" ? "qs-flag qs-flag--master" : "qs-flag"} data-engine-flag={flag}>
              <input type="checkbox" checked={flags[flag]} onChange={(e) => onChange(withEngineFlag(settings, flag, e.target.checked))} />
              <span className="qs-flag__body">
                <span className="qs-flag__label">
                  {label(flag)} <code>{flag}</code>
                </span>
                {hasText(`engine.flag.${flag}.desc`) ? <span className="qs-flag__desc">{t(`engine.flag.${flag}.desc`)}</span> : null}
                <span className="qs-flag__notes">
                  {notes.restart ? <span>{t("engine.restart")}</span> : null}
                  {notes.needs ? <span>{t("engine.needs", { v0: notes.needs === WINDOW_AND_FILE ? t(WINDOW_AND_FILE) : notes.needs })}</span> : null}
                  {notes.risky ? <span className="qs-flag__risky">{t("engine.risky")}</span> : null}
                </span>
              </span>
            </label>
          );
        })}
      </div>
    </Section>
  );
}
