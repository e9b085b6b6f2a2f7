// The bodies of the text and tool nodes on their cards: the enhancer with
// its system prompt, the skill file, the document, the upscaler and the
// World Labs placeholder. Every change goes back as a patch of the node.
import { useEffect, useRef, useState, type DragEvent, type PointerEvent } from "react";
import { audioQuote, enhanceSystem, installedUpscalers, onInstalledModels, providerById, readDoc, TagField } from "../../assistant";
import { fileDialogApi } from "../../core/native/projects";
import { useOutsideDrop } from "../../frame";
import type { DropData } from "../picture/dropPlan";
import { acceptsFileDrop, baseName, droppedPath, isSkillFile, materialFromPaths, materialOf, readMaterialDrop, readSkillInto, withMaterial, type Material } from "./fileDrops";
import { DISK_PATH_TYPE } from "../picture/dropPlan";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { enhanceSystemText, enhanceTarget } from "../runs/enhance";
import { upscaleFactor } from "../runs/upscale";
import { indexOf, inputOrder, type Index } from "./inputs";
import { imageSource, isMuted, isTextKind, kindOf } from "./node";
import { nodeCatalogue } from "./catalogue";
import type { BoardEditor } from "../board/editor";
import { InputChips } from "./InputChips";

type Patch = (id: string, patch: Partial<CanvasItem>) => void;

export interface BodyProps {
  item: CanvasItem;
  items: readonly CanvasItem[];
  /** Absent where nothing may be written. */
  onPatch?: Patch | undefined;
  /** Absent where no link may be cut. */
  editor?: BoardEditor | undefined;
}

// A press inside a body is the body's, not the start of a drag of the node.
const keep = (e: PointerEvent) => e.stopPropagation();

const wired = (item: CanvasItem, index: Index): CanvasItem[] => inputOrder(item, index).map((id) => index.get(id)!);

/** Where an enhancer's instruction comes from: its own text, a wired skill, or the application. */
export function systemSource(item: CanvasItem, index: Index): { own: boolean; skill: boolean } {
  const skill = wired(item, index).some((i) => kindOf(i) === "skill" && !isMuted(i) && text(i.text).trim() !== "");
  return { own: text(item.sys).trim() !== "", skill };
}

const SOURCE_KEYS = {
  overridden: ["sys.tag_overridden", "sys.why_overridden"],
  own: ["sys.tag_own", "sys.why_own"],
  skill: ["sys.tag_skill", "sys.why_skill"],
  app: ["", "sys.why_app"],
} as const;

export function SystemPrompt({ item, items, onPatch }: BodyProps) {
  const [open, setOpen] = useState(false);
  const index = indexOf(items);
  const { own, skill } = systemSource(item, index);
  const state = own && skill ? "overridden" : own ? "own" : skill ? "skill" : "app";
  const [tag, why] = SOURCE_KEYS[state];
  const shown = own || skill ? enhanceSystemText(item, index) : enhanceSystem(providerById(enhanceTarget(item.id, items)));
  return (
    <div className="cv-gencard__sys" data-gen-sys={state} onPointerDown={keep}>
      <button type="button" className="cv-gencard__toggle" data-gen-sys-toggle onClick={() => setOpen(!open)}>
        {open ? "▾ " : "▸ "}
        {cvText("node.sys.title")}
        {!open && tag && cvText(`node.${tag}`)}
      </button>
      {open && (
        <>
          <textarea
            className="cv-gencard__text"
            rows={7}
            value={shown}
            readOnly={!onPatch}
            data-gen-sys-text
            onChange={(e) => onPatch?.(item.id, { sys: e.currentTarget.value })}
          />
          <div className="cv-gencard__hint">{cvText(`node.${why}`)}</div>
          {own && onPatch && (
            <button type="button" data-gen-sys-reset onClick={() => onPatch(item.id, { sys: "" })}>
              {cvText("node.sys.reset")}
            </button>
          )}
        </>
      )}
    </div>
  );
}

export function EnhanceBody({ item, items, onPatch, editor }: BodyProps) {
  const index = indexOf(items);
  const target = providerById(enhanceTarget(item.id, items));
  const hasInput = wired(item, index).some(isTextKind);
  return (
    <div className="cv-gencard__field" data-gen-body="enhance">
      {!hasInput && <div className="cv-gencard__hint" data-gen-enh-empty>{cvText("node.enh.no_input")}</div>}
      <div className="cv-gencard__hint" data-gen-enh-target>
        {target ? cvText("node.enh.for", target.label) : cvText("node.enh.for_none")}
      </div>
      <TagField
        id={item.id}
        value={text(item.text)}
        rows={3}
        placeholder={cvText("node.enh.ph")}
        inputData={{ "data-gen-text": "" }}
        onCommit={onPatch && ((next) => onPatch(item.id, { text: next }))}
      />
      <InputChips node={item} items={items} editor={editor} />
      <SystemPrompt item={item} items={items} onPatch={onPatch} />
    </div>
  );
}

const dropData = (e: DragEvent): DropData => ({ types: [...e.dataTransfer.types], get: (t) => e.dataTransfer.getData(t), files: [...e.dataTransfer.files] });

/**
 * Makes a body the place where files land: paths dropped from another
 * program, and library items or project files dragged inside the window,
 * which the board under the card would otherwise place as items.
 */
function useFileDrop(paths: ((paths: string[]) => void) | null, inside: ((d: DropData) => void) | null, accepts: (types: readonly string[]) => boolean = acceptsFileDrop) {
  const ref = useRef<HTMLDivElement>(null);
  const [over, setOver] = useState(false);
  useOutsideDrop(ref, paths && ((drop) => paths(drop.paths)));
  const takes = (e: DragEvent) => inside !== null && accepts([...e.dataTransfer.types]);
  return {
    ref,
    over,
    onDragOver: (e: DragEvent) => {
      if (!takes(e)) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = "copy";
      setOver(true);
    },
    onDragLeave: () => setOver(false),
    onDrop: (e: DragEvent) => {
      setOver(false);
      if (!takes(e)) return;
      e.preventDefault();
      e.stopPropagation();
      inside!(dropData(e));
    },
  };
}

/** The first text file among dropped paths is tied to the skill node; anything else is refused in the node. */
function skillDrop(item: CanvasItem, onPatch: Patch) {
  return (paths: readonly string[]) => {
    const file = paths.find(isSkillFile);
    if (file) void readSkillInto(item.id, file, onPatch);
    else if (paths.length) onPatch(item.id, { error: cvText("node.skill.not_md") });
  };
}

export function SkillBody({ item, onPatch }: BodyProps) {
  const path = text(item.src);
  const body = text(item.text);
  const take = onPatch ? skillDrop(item, onPatch) : null;
  // Inside the window only the project's files carry a path to read again later.
  const drop = useFileDrop(take, take && ((d) => take([droppedPath(d)].filter((p) => p !== ""))), (types) => types.includes(DISK_PATH_TYPE));
  return (
    <div ref={drop.ref} className={`cv-gencard__field${drop.over ? " is-over" : ""}`} data-gen-body="skill" onDragOver={drop.onDragOver} onDragLeave={drop.onDragLeave} onDrop={drop.onDrop}>
      <div className="cv-gencard__file">
        <span data-gen-file>{text(item.fileName) || cvText("node.skill.unnamed")}</span>
        <button type="button" data-gen-reread disabled={!path || !onPatch} title={path ? cvText("node.skill.reread") : cvText("node.skill.untied")} onPointerDown={keep} onClick={() => onPatch && void readSkillInto(item.id, path, onPatch)}>
          ↻
        </button>
      </div>
      <div className="cv-gencard__body" data-gen-skill-text>{body || cvText("node.insp.file_empty")}</div>
      {text(item.error) && <div className="cv-gencard__run cv-gencard__run--error" data-gen-error>{text(item.error)}</div>}
    </div>
  );
}

const DOC_FILTERS = [{ name: "PDF, Word", extensions: ["pdf", "docx", "doc"] }];

/** Reads a document into the node: its path, name, text and pages; a failure goes into the node's error. */
export async function readDocInto(id: string, path: string, onPatch: Patch, read = readDoc): Promise<void> {
  try {
    const doc = await read(path);
    onPatch(id, { src: path, fileName: baseName(path), text: doc.text, docPages: doc.pages, error: "" });
  } catch (e) {
    onPatch(id, { error: e instanceof Error ? e.message : String(e) });
  }
}

/** What reading the text aloud in the ordinary voice would cost, when the service prices it above 0. */
function useSpeechPrice(chars: number): { tokens: number; rub: string } | null {
  const [price, setPrice] = useState<{ tokens: number; rub: string } | null>(null);
  useEffect(() => {
    if (chars <= 0) return setPrice(null);
    let live = true;
    const timer = setTimeout(() => {
      audioQuote({ model: "voice-turbo", characters: chars }).then(
        (q) => live && setPrice(q.priced && q.tokens > 0 ? { tokens: q.tokens, rub: (q.priceKopecks / 100).toFixed(2) } : null),
        () => live && setPrice(null),
      );
    }, 250);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [chars]);
  return price;
}

export function DocBody({ item, onPatch }: BodyProps) {
  const body = text(item.text);
  const path = text(item.src);
  const pages = typeof item.docPages === "number" ? item.docPages : 0;
  const price = useSpeechPrice(body.length);
  const pick = async () => {
    if (!onPatch) return;
    const chosen = await fileDialogApi.pickOpenFile(DOC_FILTERS).catch(() => null);
    if (chosen) await readDocInto(item.id, chosen, onPatch);
  };
  return (
    <div className="cv-gencard__field" data-gen-body="doc" onPointerDown={keep}>
      <div className="cv-gencard__file">
        <span data-gen-file>{text(item.fileName) || cvText("node.doc.none")}</span>
        {path && onPatch && (
          <button type="button" title={cvText("node.doc.pick_tip")} onClick={() => void readDocInto(item.id, path, onPatch)}>
            ↻
          </button>
        )}
      </div>
      <button type="button" data-gen-doc-pick disabled={!onPatch} title={cvText("node.doc.pick_tip")} onClick={() => void pick()}>
        {body ? cvText("node.doc.other") : cvText("node.doc.pick")}
      </button>
      {body && (
        <>
          <div className="cv-gencard__hint" data-gen-doc-size>
            {pages > 0 ? cvText("node.doc.size_pages", body.length, pages) : cvText("node.doc.size", body.length)}
          </div>
          <textarea
            className="cv-gencard__text"
            rows={5}
            defaultValue={body}
            key={body}
            readOnly={!onPatch}
            placeholder={cvText("node.doc.ph")}
            onBlur={(e) => e.currentTarget.value !== body && onPatch?.(item.id, { text: e.currentTarget.value })}
          />
          <div className="cv-gencard__hint">{cvText("node.doc.hint")}</div>
          {price && (
            <div className="cv-gencard__hint" data-gen-doc-price title={cvText("node.doc.price_tip")}>
              {cvText("node.doc.price", price.tokens, price.rub)}
            </div>
          )}
        </>
      )}
      {text(item.error) && <div className="cv-gencard__run cv-gencard__run--error">{text(item.error)}</div>}
    </div>
  );
}

const MATERIAL_FILTERS = [{ name: "Картинки и видео", extensions: ["png", "jpg", "jpeg", "webp", "gif", "mp4", "mov", "webm", "mkv"] }];

export function WorldLabsBody({ item, onPatch }: BodyProps) {
  const material = materialOf(item);
  const latest = useRef(item);
  latest.current = item;
  const put = (adds: readonly Material[]) => {
    // The material as it stands when the files arrive, not as it was drawn.
    const next = withMaterial(materialOf(latest.current), adds);
    if (next && onPatch) onPatch(item.id, { refs: next });
  };
  const drop = useFileDrop(onPatch ? (paths) => put(materialFromPaths(paths)) : null, onPatch ? (d) => void readMaterialDrop(d).then(put) : null);
  const add = async () => {
    if (!onPatch) return;
    const paths = await fileDialogApi.pickOpenFiles(MATERIAL_FILTERS).catch(() => null);
    if (paths?.length) put(paths.map((p) => ({ path: p, name: baseName(p) })));
  };
  return (
    <div ref={drop.ref} className={`cv-gencard__field${drop.over ? " is-over" : ""}`} data-gen-body="worldlabs" onPointerDown={keep} onDragOver={drop.onDragOver} onDragLeave={drop.onDragLeave} onDrop={drop.onDrop}>
      <TagField id={item.id} value={text(item.text)} placeholder={cvText("node.wl.ph")} onCommit={onPatch && ((next) => onPatch(item.id, { text: next }))} />
      <div className="cv-gencard__hint" data-gen-wl-count={material.length}>
        {cvText("node.wl.material")} · {material.length}
      </div>
      {material.map((m) => (
        <div key={m.path} className="cv-gencard__file" data-gen-wl-item={m.name}>
          <span>{m.name}</span>
          {onPatch && (
            <button type="button" title={cvText("node.wl.remove")} onClick={() => onPatch(item.id, { refs: material.filter((x) => x.path !== m.path) })}>
              ✕
            </button>
          )}
        </div>
      ))}
      <button type="button" disabled={!onPatch} onClick={() => void add()}>
        {cvText("node.wl.add")}
      </button>
      <button type="button" className="cv-gencard__go" disabled>
        {cvText("node.wl.build")} · {cvText("node.wl.in_work")}
      </button>
      <div className="cv-gencard__hint">{cvText("node.wl.note")}</div>
    </div>
  );
}

/** The installed upscalers, following installs and removals. */
function useUpscalers() {
  const [, seen] = useState(0);
  useEffect(() => onInstalledModels(() => seen((n) => n + 1)), []);
  return installedUpscalers();
}

export function UpscaleBody({ item, items, onPatch, editor }: BodyProps) {
  const list = useUpscalers();
  const index = indexOf(items);
  const factor = upscaleFactor(item.opts);
  const input = wired(item, index).find((i) => !isTextKind(i) && imageSource(i, nodeCatalogue()) !== null);
  const preview = input ? imageSource(input, nodeCatalogue()) : null;
  const opts = item.opts && typeof item.opts === "object" ? (item.opts as Record<string, unknown>) : {};
  return (
    <div className="cv-gencard__field" data-gen-body="upscale" onPointerDown={keep}>
      {list.length === 0 ? (
        <div className="cv-gencard__hint" data-gen-ups-none>{cvText("node.ups.none")}</div>
      ) : (
        <select value={text(item.provider) || list[0]!.id} disabled={!onPatch} data-gen-ups-model onChange={(e) => onPatch?.(item.id, { provider: e.currentTarget.value })}>
          {list.map((m) => (
            <option key={m.id} value={m.id}>
              {m.label}
            </option>
          ))}
        </select>
      )}
      <div className="cv-gencard__file">
        {([2, 4] as const).map((f) => (
          <button key={f} type="button" className={f === factor ? "is-on" : ""} data-gen-ups-factor={f} title={cvText(`node.ups.x${f}`)} disabled={!onPatch} onClick={() => onPatch?.(item.id, { opts: { ...opts, factor: f } })}>
            {f}×
          </button>
        ))}
      </div>
      <InputChips node={item} items={items} editor={editor} />
      {!input && <div className="cv-gencard__hint" data-gen-ups-empty>{cvText("node.ups.no_input")}</div>}
      {preview && (
        <div className="cv-gencard__shown">
          <img src={preview} alt="" draggable={false} />
        </div>
      )}
    </div>
  );
}
