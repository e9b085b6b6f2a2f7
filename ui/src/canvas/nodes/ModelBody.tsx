// What a model node's card shows above its results: the model list while
// none is chosen, the note for a model that is gone, a sound kind's model
// picker, and the settings toggle that opens the option panel with a
// summary of what differs from the defaults.
import { useState, type PointerEvent } from "react";
import { audioKind, genDefaults, genEffectiveOptions, graphMenuModels, modelInstalled, optionsSummary, PictureOptions, providerById, VideoOptionsLive } from "../../assistant";
import { t } from "../../core/texts";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { nodeCatalogue } from "./catalogue";
import type { BoardEditor } from "../board/editor";
import { InputChips } from "./InputChips";
import { indexOf, referenceInputs, referenceLimit } from "./inputs";
import { modelOf } from "./node";

type Opts = Record<string, unknown>;
type Patch = (id: string, patch: Partial<CanvasItem>) => void;

const keep = (e: PointerEvent) => e.stopPropagation();
const optsOf = (item: CanvasItem): Opts | null => (item.opts && typeof item.opts === "object" ? (item.opts as Opts) : null);

/** The changed options in a few words, for the closed toggle. */
export function settingsSummary(providerId: string, opts: Opts | null): string {
  const p = providerById(providerId);
  if (!p || !opts) return "";
  if (p.api === "vid") {
    const secs = typeof opts.duration === "number" ? cvText("node.video_secs", opts.duration) : "";
    return [opts.variant, secs, opts.resolution, opts.aspect, opts.audio === false ? t("gen.vopt.sound_off") : ""].filter((v) => typeof v === "string" && v !== "").join(" · ");
  }
  const base = genDefaults(p, "generate");
  return optionsSummary(base, genEffectiveOptions(base, opts as never), p.kind === "local");
}

function Pick({ item, onPatch }: { item: CanvasItem; onPatch: Patch }) {
  // Pictures unless the node was made for video.
  const group = text(item.task) === "video" ? "video" : "image";
  const ready = graphMenuModels().filter((m) => m.group === group && modelInstalled(m.id));
  return (
    <select data-gen-pick value="" onPointerDown={keep} onChange={(e) => e.currentTarget.value && onPatch(item.id, { provider: e.currentTarget.value, opts: null })}>
      <option value="">{cvText("node.insp.pick_model")}</option>
      {ready.map((m) => (
        <option key={m.id} value={m.id}>
          {m.label}
        </option>
      ))}
    </select>
  );
}

function SoundModel({ item, kindId, onPatch }: { item: CanvasItem; kindId: string; onPatch?: Patch | undefined }) {
  const kind = audioKind(kindId);
  if (!kind) return null;
  const opts = optsOf(item);
  const chosen = typeof opts?.audioModel === "string" && kind.models.some((m) => m.id === opts.audioModel) ? opts.audioModel : kind.models[0]!.id;
  return (
    <div className="cv-gencard__file" data-gen-sound-model={chosen}>
      {kind.models.map((m) => (
        <button key={m.id} type="button" className={m.id === chosen ? "is-on" : ""} disabled={!onPatch} onPointerDown={keep} onClick={() => onPatch?.(item.id, { opts: { ...opts, audioModel: m.id } })}>
          {m.label}
        </button>
      ))}
    </div>
  );
}

/** A picture model that takes no picture on its input draws from the text alone. */
const textOnly = (item: CanvasItem, gives: string | undefined, api: string | undefined): boolean => gives === "image" && api !== "vid" && referenceLimit(item, nodeCatalogue()) === 0;

export function ModelBody({ item, items, onPatch, editor }: { item: CanvasItem; items: readonly CanvasItem[]; onPatch?: Patch | undefined; editor?: BoardEditor | undefined }) {
  const [open, setOpen] = useState(false);
  const cat = nodeCatalogue();
  const id = text(item.provider);
  const model = modelOf(item, cat);
  const chips = <InputChips node={item} items={items} editor={editor} />;
  if (!id || !model)
    return (
      <div className="cv-gencard__field" data-gen-body="model">
        {id && <div className="cv-gencard__hint" data-gen-gone>{cvText("node.insp.gone")}</div>}
        {onPatch && <Pick item={item} onPatch={onPatch} />}
        {chips}
      </div>
    );
  if (model.api === "aud")
    return (
      <div className="cv-gencard__field" data-gen-body="model">
        <SoundModel item={item} kindId={model.family ?? ""} onPatch={onPatch} />
        {chips}
      </div>
    );
  const gives = model.gives || "image";
  if (gives !== "image" && gives !== "video") return null;
  const opts = optsOf(item);
  const summary = settingsSummary(model.id, opts);
  const patch = onPatch && ((next: Opts | null) => onPatch(item.id, { opts: next }));
  return (
    <div className="cv-gencard__field cv-gencard__settings" data-gen-body="model" onPointerDown={keep}>
      {chips}
      {textOnly(item, gives, model.api) && (
        <div className="cv-gencard__hint cv-gencard__hint--line" data-gen-text-only title={cvText("node.text_only_note")}>
          {cvText("node.text_only_note")}
        </div>
      )}
      <button type="button" className="cv-gencard__toggle" data-gen-settings={open ? "open" : "closed"} onClick={() => setOpen(!open)}>
        {open ? "▾ " : "▸ "}
        {t("gen.popt.settings")}
        {!open && summary && ` · ${summary}`}
      </button>
      {open &&
        (gives === "video" ? (
          <VideoOptionsLive providerId={model.id} opts={opts} pictures={referenceInputs(item, indexOf(items), cat).length} onPatch={patch} />
        ) : (
          <PictureOptions providerId={model.id} opts={opts} onPatch={patch} />
        ))}
    </div>
  );
}
