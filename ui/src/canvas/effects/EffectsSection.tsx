// The effects section: the item's effects in order (a row can be dragged
// by its grip), each with its switch, parameters and delete; the add menu
// of the board's own effects and the registry's, grouped by category; and
// the buttons of background removal and depth blur.
import { useEffect, useMemo, useRef, useState } from "react";
import { effectDef } from "../../montage/effects/registry";
import type { BoardEditor } from "../board/editor";
import { editItem } from "../inspector/edit";
import { Section, type ItemSectionProps } from "../inspector/fields";
import { OWN_EFFECT_TYPES, REGISTRY_EFFECT_TYPES, type CanvasItem, type Effect } from "../model/types";
import { cvText } from "../texts";
import { BG_MODELS, DEPTH_MODEL, depthAt, readyModels, renderDepth, runBgRemove, runDepthMap } from "./aiEffects";
import { throttleLast } from "./depth";
import { ListedEffectRow, effectLabel } from "./EffectRow";
import { ownPicture } from "./picture";
import { addEffect, effectsOf, isGradeEffect, isRegistryEffect } from "./records";

/** The add menu: the board's own effects, then the registry's by category (grade effects live in the correction section). */
export function effectMenu(): { group: string; types: string[] }[] {
  const groups = new Map<string, string[]>();
  for (const t of REGISTRY_EFFECT_TYPES) {
    if (!isRegistryEffect(t) || isGradeEffect(t)) continue;
    const cat = effectDef(t)!.category;
    groups.set(cat, [...(groups.get(cat) ?? []), t]);
  }
  return [{ group: "own", types: [...OWN_EFFECT_TYPES] }, ...[...groups].map(([group, types]) => ({ group, types }))];
}

export function EffectsSection({ editor, item, open, onToggle, onGrip }: ItemSectionProps) {
  const [menu, setMenu] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const list = effectsOf(item);
  const shown = list.filter((e) => !isGradeEffect(e.type));
  const setEffects = (effects: Effect[]) => editItem(editor, item.id, { effects });
  const drag = useRef<string | null>(null);
  const add = (type: string) => {
    setMenu(false);
    const made = addEffect(item, type);
    if (made) (setEffects(made.effects), setEditing(made.added.id ?? null));
  };
  const grip = (id: string) => (e: React.PointerEvent) => {
    drag.current = id;
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointerup", up, true);
      const over = document.elementFromPoint(ev.clientX, ev.clientY)?.closest<HTMLElement>("[data-effect-id]")?.dataset.effectId;
      const from = drag.current;
      drag.current = null;
      if (!from || !over || over === from) return;
      const moving = list.find((x) => x.id === from)!;
      const rest = list.filter((x) => x.id !== from);
      rest.splice(rest.findIndex((x) => x.id === over), 0, moving);
      setEffects(rest);
    };
    e.preventDefault();
    window.addEventListener("pointerup", up, true);
  };
  const plus = (
    <button type="button" className="cv-sec__plus" title={cvText("fx.add")} data-add-effect onClick={() => setMenu(!menu)}>
      +
    </button>
  );
  return (
    <Section id="effects" title={cvText("insp.effects")} open={open} onToggle={onToggle} onGrip={onGrip} extra={plus}>
      {menu && (
        <div className="cv-addmenu" data-effect-menu>
          {effectMenu().map((g) => (
            <div key={g.group} className="cv-addmenu__group">
              <div className="cv-addmenu__title">{g.group === "own" ? cvText("fx.own") : g.group}</div>
              {g.types.map((t) => (
                <button key={t} type="button" data-offer={t} onClick={() => add(t)}>
                  {effectLabel(t)}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
      {shown.length === 0 ? <div className="cv-insp__dim">{cvText("fx.none")}</div> : <div className="cv-insp__note">{cvText("fx.order")}</div>}
      {shown.map((fx) => (
        <ListedEffectRow key={fx.id} editor={editor} fx={fx} list={list} editing={editing} setEditing={setEditing} setEffects={setEffects} onGrip={grip(String(fx.id))}>
          {fx.type === "bgremove" && <BgRemovePanel editor={editor} item={item} fx={fx} />}
          {fx.type === "depthblur" && <DepthPanel editor={editor} item={item} fx={fx} />}
        </ListedEffectRow>
      ))}
    </Section>
  );
}

function useReady(): Set<string> | null {
  const [ready, setReady] = useState<Set<string> | null>(null);
  useEffect(() => {
    let live = true;
    void readyModels().then((r) => live && setReady(r));
    return () => {
      live = false;
    };
  }, []);
  return ready;
}

const errText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

function BgRemovePanel({ editor, item, fx }: { editor: BoardEditor; item: CanvasItem; fx: Effect }) {
  const ready = useReady();
  const models = BG_MODELS.filter((m) => ready?.has(m));
  const [model, setModel] = useState<string>(typeof fx.model === "string" && fx.model ? fx.model : "");
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ text: string; error: boolean } | null>(null);
  const chosen = models.includes(model as (typeof BG_MODELS)[number]) ? model : (models[0] ?? "");
  const picture = ownPicture(item) !== null;
  if (ready === null) return null;
  if (models.length === 0) return <div className="cv-insp__note" data-no-model>{cvText("fx.no_model")}</div>;
  const run = async () => {
    setBusy(true);
    setNote(null);
    try {
      const { on } = await runBgRemove(editor.board, item, fx, chosen);
      setNote({ text: on ? cvText("fx.done_on", on) : cvText("fx.done"), error: false });
    } catch (e) {
      setNote({ text: errText(e), error: true });
    } finally {
      setBusy(false);
    }
  };
  const has = typeof fx.src === "string" && fx.src !== "";
  return (
    <div className="cv-ai">
      <div className="cv-seg">
        {models.map((m) => (
          <button key={m} type="button" className={chosen === m ? "cv-seg--on" : ""} onClick={() => setModel(m)}>
            {cvText(`fx.model.${m}`)}
          </button>
        ))}
      </div>
      {has && typeof fx.model === "string" && fx.model !== "" && fx.model !== chosen && <div className="cv-insp__note">{cvText("fx.other_model")}</div>}
      <button type="button" className="cv-ai__go" data-bg-run disabled={!picture || busy} title={picture ? undefined : cvText("fx.no_picture")} onClick={() => void run()}>
        {busy ? cvText("fx.working") : has ? cvText("fx.bg_rerun") : cvText("fx.bg_run")}
      </button>
      {note && <div className={note.error ? "cv-insp__error" : "cv-insp__dim"}>{note.text}</div>}
      {has && <div className="cv-insp__dim">{cvText("fx.restore_note")}</div>}
    </div>
  );
}

function DepthPanel({ editor, item, fx }: { editor: BoardEditor; item: CanvasItem; fx: Effect }) {
  const ready = useReady();
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ text: string; error: boolean } | null>(null);
  const picture = ownPicture(item) !== null;
  const key = `${fx.focus}|${fx.contrast}|${fx.strength}|${fx.smooth}|${fx.depth}`;
  const redo = useMemo(() => throttleLast((itemId: string, id: string) => void renderDepth(editor.board, itemId, id).catch((e) => setNote({ text: errText(e), error: true })), 160), [editor]);
  const first = useRef(key);
  useEffect(() => {
    // Parameter changes recompute the picture; the first render only shows what is stored.
    if (first.current === key) return;
    first.current = key;
    if (typeof fx.depth === "string" && fx.depth) redo(item.id, String(fx.id));
  }, [key, redo, item.id, fx.id, fx.depth]);
  if (ready === null) return null;
  if (!ready.has(DEPTH_MODEL)) return <div className="cv-insp__note" data-no-model>{cvText("fx.no_depth_model")}</div>;
  const run = async () => {
    setBusy(true);
    setNote(null);
    try {
      const { on } = await runDepthMap(editor.board, item, fx);
      setNote({ text: on ? cvText("fx.depth_done_on", on) : cvText("fx.depth_done"), error: false });
    } catch (e) {
      setNote({ text: errText(e), error: true });
    } finally {
      setBusy(false);
    }
  };
  // The next press on the board picks the focus where it lands on the picture.
  const pickFocus = () => {
    const board = document.querySelector<HTMLElement>(`[data-canvas="${CSS.escape(editor.viewKey)}"] [data-canvas-board]`);
    if (!board) return;
    const press = (e: PointerEvent) => {
      window.removeEventListener("pointerdown", press, true);
      if (!board.contains(e.target as Node)) return;
      e.preventDefault();
      e.stopPropagation();
      const r = board.getBoundingClientRect();
      const v = editor.view();
      const at = { x: (e.clientX - r.left - v.x) / v.k, y: (e.clientY - r.top - v.y) / v.k };
      const now = editor.doc().items.find((i) => i.id === item.id);
      const live = now?.effects?.find((x) => x.id === fx.id);
      if (!now || !live) return;
      void depthAt(now, live, at).then((d) => {
        if (d === null) return;
        editItem(editor, item.id, { effects: effectsOf(now).map((x) => (x.id === fx.id ? { ...x, focus: Math.round(d * 1000) / 1000 } : x)) });
      });
    };
    window.addEventListener("pointerdown", press, true);
  };
  return (
    <div className="cv-ai">
      {typeof fx.depth === "string" && fx.depth && (
        <button type="button" data-depth-pick onClick={pickFocus}>
          {cvText("fx.pick_focus")}
        </button>
      )}
      <button type="button" className="cv-ai__go" data-depth-run disabled={!picture || busy} title={picture ? undefined : cvText("fx.no_picture")} onClick={() => void run()}>
        {busy ? cvText("fx.working") : cvText("fx.depth_run")}
      </button>
      {note && <div className={note.error ? "cv-insp__error" : "cv-insp__dim"}>{note.text}</div>}
    </div>
  );
}
