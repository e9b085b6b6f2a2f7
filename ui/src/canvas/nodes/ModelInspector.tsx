// The inspector of a model node: its model, prompt, references, result and
// history, and the run section pinned below them. The run button presses
// the card's own run button, or starts the run itself while the card has
// none; it says why the node cannot run.
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { fmtTokens, graphMenuModels, graphVariants, PictureOptions, RefNameEditor, TagField, VideoOptionsLive, withVariant } from "../../assistant";
import { t } from "../../core/texts";
import { hotkeyLabel } from "../../core/hotkeys";
import { appStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { plural } from "../../core/texts";
import type { BoardEditor } from "../board/editor";
import { useBoardDoc } from "../draw/BoardLayers";
import { Section } from "../inspector/fields";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { nodeCatalogue } from "./catalogue";
import { indexOf, inputOrder, referenceInputs, referenceLimit, type Index } from "./inputs";
import { renameReference } from "./renumber";
import { modelTagContext, namedReferences } from "./tagContext";
import { givesOf, imageSource, isTextKind, kindOf, modelOf, pickOf, resultsOf, shownResultOf, type GenResult } from "./node";
import { resultLook } from "./ResultLook";
import { historyPage } from "./runSection";
import { useRunState } from "./useRunState";
import { genNodeRunner } from "../runs/runner";
import { useNodeRun } from "../runs/useNodeRun";
import { putResult } from "../runs/resultActions";
import { openResultMenu } from "./ResultMenu";

const OUTPUT: Record<string, string> = { image: "image", video: "video", audio: "audio" };
/** Closed sections while the program runs; every section starts open. */
const closed = new Set<string>();

function Part({ id, title, children }: { id: string; title: ReactNode; children: ReactNode }) {
  const [, redraw] = useState(0);
  return (
    <Section
      id={`gen-${id}`}
      title={title}
      open={!closed.has(id)}
      onToggle={() => {
        if (closed.has(id)) closed.delete(id);
        else closed.add(id);
        redraw((n) => n + 1);
      }}
    >
      {children}
    </Section>
  );
}

function ModelPart({ editor, node }: { editor: BoardEditor; node: CanvasItem }) {
  const cat = nodeCatalogue();
  const model = modelOf(node, cat);
  const id = text(node.provider);
  const out = givesOf(node, cat) ?? "image";
  const group = OUTPUT[out] ?? "image";
  const fitting = group === "audio" ? [] : graphMenuModels().filter((m) => m.group === group);
  const variants = model ? graphVariants(model.id) : [];
  const opts = node.opts && typeof node.opts === "object" ? (node.opts as Record<string, unknown>) : null;
  const variant = typeof opts?.variant === "string" ? opts.variant : variants[0]?.id;
  const ro = editor.readOnly();
  return (
    <Part id="model" title={cvText("node.insp.model")}>
      <div className="cv-genin__model" data-gen-insp-model={model?.id ?? ""}>
        <span className="cv-genin__initial">{(model?.label || "?").slice(0, 1)}</span>
        <b>{model?.label || cvText("node.kind.model")}</b>
        <span className="cv-insp__dim">{cvText(`node.group.${group}`)}</span>
      </div>
      {id && !model && <div className="cv-insp__note">{cvText("node.insp.gone")}</div>}
      {fitting.length > 1 && (
        <select data-gen-insp-models value={model?.id ?? ""} disabled={ro} onChange={(e) => editor.patchItem(node.id, { provider: e.target.value, opts: null })}>
          {!model && <option value="">{cvText("node.insp.pick_model")}</option>}
          {fitting.map((m) => (
            <option key={m.id} value={m.id}>
              {m.label}
            </option>
          ))}
        </select>
      )}
      {model && variants.length > 0 && (
        <div className="cv-genin__variants" data-gen-insp-variants>
          {variants.map((v) => (
            <button
              key={v.id}
              type="button"
              className={v.id === variant ? "is-on" : ""}
              disabled={ro}
              title={v.needsRefs ? `${v.note ? `${v.note}. ` : ""}${cvText("node.insp.needs_ref")}` : v.note}
              onClick={() => editor.patchItem(node.id, { opts: withVariant(model.id, opts, v.id) })}
            >
              {v.label}
              {v.needsRefs && <span className="cv-genin__mark">◆</span>}
            </button>
          ))}
        </div>
      )}
    </Part>
  );
}

/** The option panel of the node's model: pictures or video; sound models have none here. */
function SettingsPart({ editor, node, index }: { editor: BoardEditor; node: CanvasItem; index: Index }) {
  const cat = nodeCatalogue();
  const model = modelOf(node, cat);
  if (!model || (model.gives !== "image" && model.gives !== "video")) return null;
  const opts = node.opts && typeof node.opts === "object" ? (node.opts as Record<string, unknown>) : null;
  const onPatch = editor.readOnly() ? undefined : (next: Record<string, unknown> | null) => editor.patchItem(node.id, { opts: next });
  return (
    <Part id="settings" title={t("gen.popt.settings")}>
      {model.gives === "video" ? (
        <VideoOptionsLive providerId={model.id} opts={opts} pictures={referenceInputs(node, index, cat).length} onPatch={onPatch} />
      ) : (
        <PictureOptions providerId={model.id} opts={opts} onPatch={onPatch} />
      )}
    </Part>
  );
}

function PromptPart({ editor, node, index }: { editor: BoardEditor; node: CanvasItem; index: Index }) {
  const elementSets = useSlice(appStore, (s) => s.data?.elementSets);
  const first = inputOrder(node, index)
    .map((id) => index.get(id)!)
    .find(isTextKind);
  const stored = first ? text(first.text) : "";
  let body: ReactNode;
  if (!first) body = <div className="cv-insp__note">{cvText("node.insp.no_prompt")}</div>;
  else if (kindOf(first) === "prompt")
    body = (
      <TagField
        id={`insp:${first.id}`}
        className="cv-genin__prompt"
        rows={4}
        value={stored}
        context={(draft: string) => modelTagContext(node, index, nodeCatalogue(), { elementSets: elementSets ?? [] }, draft)}
        placeholder={cvText("node.prompt_ph")}
        inputData={{ "data-gen-insp-prompt": "" }}
        onCommit={editor.readOnly() ? undefined : (next) => editor.patchItem(first.id, { text: next })}
      />
    );
  else body = <div className="cv-genin__ro" data-gen-insp-prompt>{stored || cvText("node.insp.file_empty")}</div>;
  return (
    <Part id="prompt" title={cvText("node.insp.prompt")}>
      {body}
    </Part>
  );
}

function RefsPart({ editor, node, index }: { editor: BoardEditor; node: CanvasItem; index: Index }) {
  const cat = nodeCatalogue();
  const limit = referenceLimit(node, cat);
  if (limit <= 0) return null;
  const refs = namedReferences(node, index, cat);
  const rename = (refId: string, name: string) => {
    const doc = editor.board.doc();
    const items = renameReference(doc.items, node.id, refId, name, cat);
    if (items) editor.board.commit({ ...doc, items });
  };
  return (
    <Part id="refs" title={cvText("node.insp.refs")}>
      <div className="cv-insp__dim" data-gen-insp-refs={`${refs.length}/${limit}`}>
        {cvText("node.insp.refs_n", refs.length, limit)}
      </div>
      <div className="cv-genin__grid">
        {refs.map(({ id, name }, i) => {
          const src = imageSource(index.get(id)!, cat);
          const taken = refs.filter((r) => r.id !== id && r.name).map((r) => r.name!);
          return (
            <div key={id} className="cv-genin__ref" data-gen-insp-ref={id}>
              <div className="cv-genin__tile">{src && <img src={src} alt="" draggable={false} />}</div>
              <RefNameEditor n={i + 1} name={name ?? ""} taken={taken} onRename={editor.readOnly() ? undefined : (next) => rename(id, next)} />
            </div>
          );
        })}
        {refs.length < limit && (
          <div className="cv-genin__tile cv-genin__tile--add" title={cvText("node.insp.refs_add")}>
            +
          </div>
        )}
      </div>
    </Part>
  );
}

const menuOf = (editor: BoardEditor, node: CanvasItem, r: GenResult) => (e: MouseEvent) => {
  e.preventDefault();
  openResultMenu(editor, node.id, r.id, { x: e.clientX, y: e.clientY });
};

function ResultParts({ editor, node }: { editor: BoardEditor; node: CanvasItem }) {
  const [page, setPage] = useState(0);
  const shown = shownResultOf(node);
  const all = resultsOf(node);
  if (!shown) return null;
  const h = historyPage(node, page);
  const picked = pickOf(node);
  const count = `${all.length} ${plural(all.length, cvText("node.insp.gen_one"), cvText("node.insp.gen_few"), cvText("node.insp.gen_many"))}`;
  return (
    <>
      <Part id="result" title={cvText("node.insp.result")}>
        <div className="cv-genin__shown" onContextMenu={menuOf(editor, node, shown)}>
          {resultLook(shown)}
        </div>
        {!editor.readOnly() && (
          <button type="button" data-gen-put onClick={() => putResult(editor, node, shown)}>
            {cvText("run.put")}
          </button>
        )}
      </Part>
      <Part id="history" title={`${cvText("node.insp.history")} · ${count}`}>
        <div className="cv-genin__grid" data-gen-insp-history={h.rows.length}>
          {h.rows.map(({ r, at }) => (
            <button key={r.id || at} type="button" className={`cv-genin__tile${at === picked ? " is-on" : ""}`} disabled={editor.readOnly()} onClick={() => editor.patchItem(node.id, { pick: at })} onContextMenu={menuOf(editor, node, r)}>
              {resultLook(r)}
            </button>
          ))}
        </div>
        {h.pages > 1 && (
          <div className="cv-genin__pager">
            <button type="button" disabled={h.page === 0} onClick={() => setPage(h.page - 1)}>
              ‹
            </button>
            <span data-gen-insp-page>
              {h.page + 1} / {h.pages}
            </span>
            <button type="button" disabled={h.page >= h.pages - 1} onClick={() => setPage(h.page + 1)}>
              ›
            </button>
          </div>
        )}
      </Part>
    </>
  );
}

const cardButton = (id: string): HTMLButtonElement | null =>
  [...document.querySelectorAll<HTMLButtonElement>("[data-gen-go]")].find((b) => b.closest("[data-item]")?.getAttribute("data-item") === id) ?? null;

/** The card's run button as it is now: whether it exists, is enabled and its title. */
function useCardButton(id: string): { present: boolean; disabled: boolean; title: string } {
  const read = () => {
    const b = cardButton(id);
    return { present: !!b, disabled: b?.disabled ?? true, title: b?.title ?? "" };
  };
  const [state, setState] = useState(read);
  useEffect(() => {
    const t = setInterval(() => {
      const next = read();
      setState((s) => (s.present === next.present && s.disabled === next.disabled && s.title === next.title ? s : next));
    }, 300);
    return () => clearInterval(t);
  }, [id]);
  return state;
}

function RunPart({ editor, node, index }: { editor: BoardEditor; node: CanvasItem; index: Index }) {
  const { price, block, after } = useRunState(node, index);
  const card = useCardButton(node.id);
  const run = useNodeRun(node.id);
  const disabled = block !== null || editor.readOnly() || run.running || (card.present && card.disabled);
  const title = block ?? (card.present ? card.title || cvText("node.run.tip") : cvText("node.run.tip"));
  const go = () => {
    // The card's own button when the card has one, so both start the same way.
    const button = cardButton(node.id);
    if (button) button.click();
    else void genNodeRunner.run(editor, node.id);
  };
  if (run.running)
    return (
      <div className="cv-genin__run" data-gen-insp-run data-gen-running>
        <button type="button" className="cv-genin__go" data-gen-insp-stop onClick={() => void genNodeRunner.stop(node.id)}>
          <span>{cvText("run.stop")}</span>
        </button>
        <div className="cv-insp__dim">{run.note || cvText("run.running")}</div>
      </div>
    );
  return (
    <div className="cv-genin__run" data-gen-insp-run>
      {run.error && <div className="cv-insp__note" data-gen-insp-error>{run.error}</div>}
      <button type="button" className="cv-genin__go" data-gen-insp-go disabled={disabled} title={title} data-block={block ?? ""} onClick={go}>
        <span>{cvText("node.run.go")}</span>
        {price !== null && <span className="cv-genin__price">{fmtTokens(price)} QNT</span>}
        <span className="cv-genin__key">{hotkeyLabel("canvas.genRun")}</span>
      </button>
      {block && <div className="cv-insp__note" data-gen-insp-block>{block}</div>}
      {after !== null && <div className="cv-insp__dim">{cvText("node.run.after", fmtTokens(after))}</div>}
    </div>
  );
}

export function ModelInspector({ editor, node }: { editor: BoardEditor; node: CanvasItem }) {
  const doc = useBoardDoc(editor);
  const index = indexOf(doc.items);
  const live = index.get(node.id) ?? node;
  return (
    <div className="cv-genin" data-gen-inspector={live.id}>
      <ModelPart editor={editor} node={live} />
      <SettingsPart editor={editor} node={live} index={index} />
      <PromptPart editor={editor} node={live} index={index} />
      <RefsPart editor={editor} node={live} index={index} />
      <ResultParts editor={editor} node={live} />
      <RunPart editor={editor} node={live} index={index} />
    </div>
  );
}

/** The inspector's generation section: only model nodes have one here. */
export function genInspectorSlot(editor: BoardEditor, item: CanvasItem, key: string): ReactNode | null {
  if (key !== "genNode" || item.type !== "gen" || kindOf(item) !== "model") return null;
  return <ModelInspector editor={editor} node={item} />;
}
