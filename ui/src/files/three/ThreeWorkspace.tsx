// The 3D area's workspace: the scene page's models in the viewer, the side
// panel with the scene's tab, drops and the hand-off to Blender.
import { useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import type { SideTab } from "../sideTabs";
import { libraryPathForRow } from "../../core/media/refs";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { messageOf } from "../../core/native";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { appStore } from "../../core/store";
import { t, useLanguage } from "../../core/texts";
import { confirmDialog, notify } from "../../frame";
import { claimImport } from "../areaImport";
import { fileDialogApi } from "../../core/native/projects";
import { bridgePort, openWholeBlend, rowBlendSource, sendActiveModel, sendPanelFolder } from "./blenderHandoff";
import type { NavPreset } from "./camera";
import { droppedFiles, importDrop } from "./dropModels";
import { importPathsIntoScene } from "./importModels";
import { hasNoAxes, modelFacts, scaleInfo, upIsChosen } from "./modelPanel";
import { isBlend, UNITS } from "./modelFormats";
import type { ModelSummary } from "./modelLoad";
import { ModelViewport } from "./ModelViewport";
import { activeModel, addModel, addRefusal, normalizeScene, patchModel, removeMedia, removeModel, sceneText, selectModel, type SceneDoc } from "./scene";
import { exposeThreeForTests } from "./testHook";
import { useSceneModels } from "./useSceneModels";
import { choiceLabelKey, choiceTitleKey, VIEW_CHOICES, type ChoiceName } from "./viewChoices";
import type { ViewSettings } from "./viewerCore";
import "./ThreeWorkspace.css";

exposeThreeForTests();

export const SCENE_SAVE_MS = 700;
const MEDIA_TYPE = "application/x-qnm-media";

export interface ThreeWorkspaceProps {
  doc: KestrixDocument;
  object: Rec;
  page: Rec;
  saveContent: (pageId: string, content: unknown) => void;
  /** Tabs shown after the scene's own: a work's project panel and explorer. */
  sideTabs?: SideTab[];
}


function useD3Prefs(): Rec {
  const [prefs, setPrefs] = useState<Rec>(() => (getUiPrefs().d3 as Rec) ?? {});
  useEffect(() => {
    const on = () => setPrefs((getUiPrefs().d3 as Rec) ?? {});
    window.addEventListener("qn-panel-prefs", on);
    return () => window.removeEventListener("qn-panel-prefs", on);
  }, []);
  return prefs;
}

/** The scene of the page, edited in memory and written 700 ms after the last change. */
function useScene(page: Rec, saveContent: ThreeWorkspaceProps["saveContent"]): [SceneDoc, (change: (s: SceneDoc) => SceneDoc) => void] {
  const pageId = String(page.id);
  const [scene, setScene] = useState<SceneDoc>(() => normalizeScene(page.content));
  const waiting = useRef<{ timer: ReturnType<typeof setTimeout>; text: string } | null>(null);
  const flush = () => {
    const w = waiting.current;
    if (!w) return;
    clearTimeout(w.timer);
    waiting.current = null;
    saveContent(pageId, w.text);
  };
  useEffect(() => {
    setScene(normalizeScene(page.content));
    return flush;
  }, [pageId]);
  const edit = (change: (s: SceneDoc) => SceneDoc) =>
    setScene((s) => {
      const next = change(s);
      if (next === s) return s;
      if (waiting.current) clearTimeout(waiting.current.timer);
      waiting.current = { text: sceneText(next), timer: setTimeout(flush, SCENE_SAVE_MS) };
      return next;
    });
  return [scene, edit];
}

export function ThreeWorkspace({ doc, object, page, saveContent, sideTabs = [] }: ThreeWorkspaceProps) {
  useLanguage();
  const [scene, edit] = useScene(page, saveContent);
  const prefs = useD3Prefs();
  const [status, setStatus] = useState("");
  const [fitAt, setFitAt] = useState(0);
  const [panelTab, setPanelTab] = useState("scene");
  const rows = (id: string) => (appStore.getState().data?.media ?? doc.media).find((r) => r.id === id);
  const port = bridgePort(doc.settings);
  const send = async (path: string, modelId: string | null) => {
    const model = scene.objects.find((o) => o.id === modelId) ?? activeModel(scene);
    if (!model) return setStatus(t("d3.nothing_to_send"));
    const row = rows(model.mediaId);
    const done = await sendActiveModel({ path, name: model.name, unit: model.unit, up: model.up, scale: model.scale, port, source: rowBlendSource(row) });
    setStatus(done.ok ? done.value : done.text);
  };
  const models = useSceneModels(
    scene.objects,
    rows,
    (mediaId) => edit((s) => removeMedia(s, mediaId)),
    (mediaId, path) => void send(path, scene.objects.find((o) => o.mediaId === mediaId)?.id ?? null),
  );
  const view: ViewSettings = {
    fill: prefs.fill === "textured" ? "textured" : "solid",
    wire: prefs.wire === "over" || prefs.wire === "only" ? prefs.wire : "off",
    bg: prefs.bg === "mid" || prefs.bg === "light" ? prefs.bg : "dark",
    grid: prefs.grid !== false,
    light: prefs.light !== false,
  };
  const nav = (["blender", "maya", "c4d", "houdini"].includes(String(prefs.nav)) ? prefs.nav : "blender") as NavPreset;
  const setPref = (key: string, value: unknown) => patchUiPrefs({ d3: { ...((getUiPrefs().d3 as Rec) ?? {}), [key]: value } });
  const active = activeModel(scene);

  // The rows that came in join the scene; the answer is why some could not.
  const addRows = (rows: readonly Rec[]): string[] => {
    const refusals: string[] = [];
    for (const row of rows) {
      const model = { id: String(row.id), name: String(row.name ?? ""), ...(typeof row.size === "number" ? { size: row.size } : {}) };
      const refusal = addRefusal(model);
      if (refusal) refusals.push(refusal);
      else edit((s) => {
        const next = addModel(s, model);
        return typeof next === "string" ? s : next;
      });
    }
    return refusals;
  };

  const onDrop = async (e: DragEvent) => {
    e.preventDefault();
    const id = e.dataTransfer.getData(MEDIA_TYPE);
    if (id) {
      const row = rows(id);
      if (!row) return;
      const next = addModel(scene, { id, name: String(row.name ?? ""), ...(typeof row.size === "number" ? { size: row.size } : {}) });
      if (typeof next === "string") setStatus(next);
      else edit(() => next);
      return;
    }
    // The transfer is only readable during the event: take its items first.
    const reading = droppedFiles(e.dataTransfer);
    try {
      const outcome = await importDrop(doc, object, await reading, () => setStatus(t("d3.drop_importing")));
      setStatus([...addRows(outcome.rows), outcome.text].filter(Boolean).join("  "));
    } catch (err) {
      setStatus(messageOf(err));
    }
  };

  // Mod+I, the palette's and the explorer's import bring files into this scene while it shows.
  const importRef = useRef<(given?: readonly string[]) => Promise<void>>(async () => undefined);
  importRef.current = async (given) => {
    const paths =
      given ??
      (await fileDialogApi.pickOpenFiles([], t("import.pick_title")).catch((e: unknown) => {
        setStatus(messageOf(e));
        return null;
      }));
    if (!paths || paths.length === 0) return;
    setStatus(t("d3.checking"));
    try {
      const outcome = await importPathsIntoScene(appStore.getState().data ?? doc, object, paths);
      setStatus([...addRows(outcome.models), outcome.text].filter(Boolean).join("  "));
      if (outcome.refused.length > 0) notify(outcome.refused.join("\n"), "warn");
    } catch (err) {
      setStatus(messageOf(err));
    }
  };
  useEffect(() => claimImport(String(object.id), (paths) => void importRef.current(paths)), [object.id]);

  const sendActive = async () => {
    if (!active) return setStatus(t("d3.nothing_to_send"));
    if (scene.objects.length > 1) setStatus(t("d3.send_selected"));
    const path = models.paths.get(active.mediaId) ?? (await pathFor(rows(active.mediaId)));
    if (!path) return setStatus(t("d3.nothing_to_send"));
    await send(path, active.id);
  };

  const openWhole = async () => {
    if (!active) return;
    const path = models.paths.get(active.mediaId);
    if (!path) return;
    if (!(await confirmDialog({ title: t("d3.open_whole"), message: t("d3.open_whole_ask", { v0: active.name }) }))) return;
    const done = await openWholeBlend(path, port);
    setStatus(done.ok ? done.value : done.text);
  };

  const sendFolderOut = async (folder: string | null, name: string) => {
    const unit = appStore.getState().data?.units.find((u) => u.id === object.id) ?? object;
    const done = await sendPanelFolder(unit, folder, name, { unit: active?.unit ?? null, up: active?.up ?? null, port }, (question) =>
      confirmDialog({ title: t("d3.send"), message: question }),
    );
    // A declined question leaves the status as it was.
    if (done.ok || done.text) setStatus(done.ok ? done.value : done.text);
  };

  const summary = active ? models.loaded.get(active.mediaId)?.summary : undefined;
  return (
    <div className="qn-d3" data-d3-scene={String(page.id)} data-d3-models={scene.objects.length} data-d3-loaded={models.loaded.size} onDragOver={(e) => e.preventDefault()} onDrop={(e) => void onDrop(e)}>
      <div className="qn-d3__main">
        <div className="qn-d3__bar">
          <button type="button" data-d3-fit onClick={() => setFitAt(Date.now())}>
            {t("d3.fit")}
          </button>
          <button type="button" data-d3-send onClick={() => void sendActive()}>
            {t("d3.send")}
          </button>
          {active && isBlend(active.name) && (
            <button type="button" data-d3-open-whole onClick={() => void openWhole()}>
              {t("d3.open_whole")}
            </button>
          )}
          {VIEW_CHOICES.map((c) => (
            <Choice key={c.name} value={{ fill: view.fill, wire: view.wire, bg: view.bg, nav }[c.name]} options={c.options} onPick={(v) => setPref(c.name, v)} name={c.name} />
          ))}
        </div>
        <div className="qn-d3__view">
          <ModelViewport objects={scene.objects} loaded={models.loaded} view={view} nav={nav} fitAt={fitAt} autoFitAt={models.arrivedAt} poseKey={String(page.id)} />
          {scene.objects.length === 0 && <p className="qn-d3__empty">{t("d3.empty_scene")}</p>}
          {models.loading && (
            <div className="qn-d3__overlay" data-d3-loading={models.loading.mediaId}>
              <p>{models.loading.text}</p>
              <button type="button" onClick={models.loading.cancel}>
                {t("d3.cancel")}
              </button>
            </div>
          )}
          {models.asking && (
            <div className="qn-d3__overlay" data-d3-asking={models.asking.mediaId}>
              <p>{models.asking.text}</p>
              <button type="button" data-d3-answer="here" onClick={() => models.asking?.answer("here")}>
                {t("d3.open_here")}
              </button>
              <button type="button" data-d3-answer="blender" onClick={() => models.asking?.answer("blender")}>
                {t("d3.open_in_blender")}
              </button>
              <button type="button" data-d3-answer="cancel" onClick={() => models.asking?.answer("cancel")}>
                {t("d3.cancel")}
              </button>
            </div>
          )}
          {models.failure && (
            <div className="qn-d3__overlay qn-d3__overlay--fail" data-d3-failure={models.failure.text} onClick={models.dismiss}>
              <p>{models.failure.text}</p>
              {models.failure.detail && <p className="qn-d3__detail">{models.failure.detail}</p>}
            </div>
          )}
        </div>
        <p className="qn-d3__status" data-d3-status={status}>
          {status}
        </p>
      </div>
      <aside className="qn-d3__panel" data-area-side-panel>
        <nav className="qn-d3__tabs">
          {[{ id: "scene", label: t("d3.tab.scene") }, ...sideTabs].map((x) => (
            <button key={x.id} type="button" data-d3-tab={x.id} data-side-tab={x.id} aria-pressed={panelTab === x.id} onClick={() => setPanelTab(x.id)}>
              {x.label}
            </button>
          ))}
        </nav>
        {panelTab === "scene" ? (
          <div className="qn-d3__scene">
            <ul className="qn-d3__list">
              {scene.objects.map((o) => (
                <li key={o.id} data-d3-model={o.id} aria-selected={o.id === scene.activeId}>
                  <button type="button" onClick={() => edit((s) => selectModel(s, o.id))}>
                    {o.name}
                  </button>
                  <button type="button" title={t("d3.remove")} data-d3-remove={o.id} onClick={() => edit((s) => removeModel(s, o.id))}>
                    ×
                  </button>
                </li>
              ))}
            </ul>
            {active && summary && <ActivePanel scene={scene} edit={edit} summary={summary} bytes={sizeOf(rows(active.mediaId))} />}
          </div>
        ) : (
          sideTabs.find((x) => x.id === panelTab)?.render({ onSendFolder: (folder, name) => void sendFolderOut(folder, name) })
        )}
      </aside>
    </div>
  );
}

function Choice({ value, options, onPick, name }: { value: string; options: readonly string[]; onPick: (v: string) => void; name: ChoiceName }) {
  return (
    <select className="qn-d3__choice" data-d3-choice={name} title={t(choiceTitleKey(name))} aria-label={t(choiceTitleKey(name))} value={value} onChange={(e) => onPick(e.target.value)}>
      {options.map((o) => (
        <option key={o} value={o}>
          {t(choiceLabelKey(name, o))}
        </option>
      ))}
    </select>
  );
}

const sizeOf = (row: Rec | undefined): number | null => (typeof row?.size === "number" ? row.size : null);

async function pathFor(row: Rec | undefined): Promise<string | null> {
  return row ? libraryPathForRow(row).catch(() => null) : null;
}

function ActivePanel({ scene, edit, summary, bytes }: { scene: SceneDoc; edit: (c: (s: SceneDoc) => SceneDoc) => void; summary: ModelSummary; bytes: number | null }) {
  const model = activeModel(scene);
  const facts = useMemo(() => (model ? modelFacts(model, summary, bytes) : null), [model, summary, bytes]);
  if (!model || !facts) return null;
  const scale = scaleInfo(model, summary);
  const patch = (p: Parameters<typeof patchModel>[2]) => edit((s) => patchModel(s, model.id, p));
  return (
    <div className="qn-d3__facts" data-d3-active={model.id} data-d3-tris={summary.tris} data-d3-dims={`${summary.dims.x},${summary.dims.y},${summary.dims.z}`}>
      <h3>{t("d3.sec.file")}</h3>
      <p>
        {facts.file} {facts.size}
      </p>
      <h3>{t("d3.sec.model")}</h3>
      <dl>
        <dt>{t("d3.tris")}</dt>
        <dd data-d3-fact="tris">{facts.tris}</dd>
        <dt>{t("d3.objects")}</dt>
        <dd>{facts.objects}</dd>
        <dt>{t("d3.materials")}</dt>
        <dd>{facts.materials}</dd>
        <dt>{t("d3.dims")}</dt>
        <dd data-d3-fact="dims">{facts.dims}</dd>
      </dl>
      <h3>{t("d3.sec.scale")}</h3>
      <p>{scale.title}</p>
      <p className={scale.warn ? "qn-d3__warn" : undefined} data-d3-fact="scale">
        {scale.size}
      </p>
      {scale.note && (
        <p className={scale.warn ? "qn-d3__warn" : "qn-d3__hint"} data-d3-note={scale.warn ? "warn" : "hint"}>
          {scale.note}
        </p>
      )}
      <div className="qn-d3__units">
        {UNITS.map((u) => (
          <button key={u.id} type="button" data-d3-unit={u.id} aria-pressed={model.unit === u.id} onClick={() => patch({ unit: u.id })}>
            {t(u.label)}
          </button>
        ))}
      </div>
      <p>
        {t("d3.up_axis")}:{" "}
        {upIsChosen(model.name) ? (
          (["z", "y"] as const).map((a) => (
            <button key={a} type="button" data-d3-up={a} aria-pressed={model.up === a} onClick={() => patch({ up: a })}>
              {a.toUpperCase()}
            </button>
          ))
        ) : (
          <span>{t("d3.up_fixed")}</span>
        )}
      </p>
      {hasNoAxes(model.name) && <p className="qn-d3__hint">{t("d3.no_axes_hint")}</p>}
    </div>
  );
}
