// The area's open-or-create action: the project-kind choice (notes, canvas,
// edit) or the document picker (other areas), the tree chooser, the settings
// of a new document, and opening a project file.
import { useEffect, useState } from "react";
import { appName } from "../../core/app";
import type { Area, KestrixDocument, Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { messageOf } from "../../core/native/errors";
import { fileDialogApi } from "../../core/native/projects";
import { appStore } from "../../core/store";
import { useSlice } from "../../core/store/observable";
import { t, translate } from "../../core/texts";
import { importProjectFile, readProjectFile } from "../../files";
import { rootNote } from "../gates/status";
import { EMPTY_BOARD } from "../root/pageCallbacks";
import { openTab } from "../root/tabs";
import { createAreaDocument, type CreateTarget, type DocSettings } from "./createAreaDocument";
import { DocumentPicker } from "./DocumentPicker";
import type { NeedKind, PickItem } from "./documentPicker";
import { ProjectKindChooser } from "./ProjectKindChooser";
import { ProjectSettingsDialog } from "./ProjectSettingsDialog";
import { TreeChooser, type TreeChoice } from "./TreeChooser";

export const OPEN_AREA_DOCUMENT = "qn-open-area-document";
const KIND_FIRST = new Set<Area>(["notes", "canvas", "edit"]);
const NEED: Partial<Record<Area, NeedKind>> = { canvas: "canvas", edit: "edit", three: "three", notes: "any" };
const WORD: Partial<Record<Area, string>> = { canvas: "area.canvas", edit: "area.edit", three: "d3.scene", notes: "doc.word.notes" };

/** Starts the area's open-or-create action. */
export function openAreaDocument(area: Area): void {
  window.dispatchEvent(new CustomEvent(OPEN_AREA_DOCUMENT, { detail: { area } }));
}

export const hasAreaDocument = (area: Area): boolean => NEED[area] !== undefined;

const persist = (doc: KestrixDocument) => appStore.getState().persist(doc);
const tabsOf = (r: Rec | undefined): Rec[] => (Array.isArray(r?.tabs) ? (r!.tabs as Rec[]) : []);

/** Opens a ".qnproj": its notes and media come in, and its notes with a page of the area's type get tabs. */
export async function openProjectFile(area: Area): Promise<void> {
  try {
    const filter = { name: translate("gate.project_named", { v0: await appName().catch(() => "QN Veduzade") }), extensions: ["qnproj"] };
    const path = await fileDialogApi.pickOpenFile([filter]);
    if (!path) return;
    const file = await readProjectFile(path);
    const doc = appStore.getState().data;
    if (!doc) return;
    const { doc: next, notes } = await importProjectFile(file, path, doc);
    if (notes.length === 0) {
      rootNote(t("gate.file_empty"));
      return;
    }
    const type = NEED[area];
    let shown = next;
    let opened = 0;
    for (const note of notes) {
      const page = tabsOf(note).find((x) => x.type === type);
      if (!page) continue;
      shown = openTab(shown, "note", String(note.id), String(page.id));
      opened += 1;
    }
    persist(shown);
    if (opened === 0) rootNote(t("gate.no_pages_of_area"));
  } catch (e) {
    rootNote(translate("err.open_failed", { v0: messageOf(e).slice(0, 80) }));
  }
}

type Step =
  | { step: "kind" }
  | { step: "tree" }
  | { step: "picker" }
  | { step: "settings"; folderRequired: boolean; defaultName: string; scope: string | null; target: CreateTarget | null };

export function AreaDocumentFlow() {
  const doc = useSlice(appStore, (s) => s.data);
  const [area, setArea] = useState<Area | null>(null);
  const [step, setStep] = useState<Step | null>(null);
  useEffect(() => {
    const on = (e: Event) => {
      const a = (e as CustomEvent<{ area?: Area }>).detail?.area;
      if (!a || !NEED[a]) return;
      setArea(a);
      setStep(KIND_FIRST.has(a) ? { step: "kind" } : { step: "picker" });
    };
    window.addEventListener(OPEN_AREA_DOCUMENT, on);
    return () => window.removeEventListener(OPEN_AREA_DOCUMENT, on);
  }, []);
  if (!area || !step || !doc) return null;
  const close = () => setStep(null);
  const word = t(WORD[area]!);
  const need = NEED[area]!;
  const create = async (scope: string | null, target: CreateTarget | null, settings: DocSettings) => {
    const current = appStore.getState().data;
    if (!current) return;
    const next = await createAreaDocument(current, area, scope, target, settings);
    if (next) {
      persist(next);
      close();
    }
  };
  const openPick = (item: PickItem) => {
    const current = appStore.getState().data;
    if (!current) return;
    if (item.kind === "space") persist(openTab(current, "space", item.id, null));
    else {
      const owner = (item.kind === "task" ? current.tasks : current.notes).find((r) => r.id === item.id);
      const page = need === "any" ? null : tabsOf(owner).find((x) => x.type === need);
      persist(openTab(current, item.kind, item.id, page ? String(page.id) : null));
    }
    close();
  };
  const newSpace = (projectId: string, name: string) => {
    const current = appStore.getState().data;
    if (!current) return;
    const space = { id: uid(), projectId, name, content: EMPTY_BOARD };
    persist(openTab({ ...current, spaces: [...current.spaces, space] }, "space", String(space.id), null));
    close();
  };
  const fromTree = (choice: TreeChoice) => {
    if ("open" in choice) {
      const current = appStore.getState().data;
      const owner = choice.open.owner!;
      if (current) persist(openTab(current, owner.kind, owner.id, choice.open.id.slice(4)));
      close();
      return;
    }
    setStep({ step: "settings", folderRequired: false, defaultName: choice.name, scope: choice.scope, target: choice.target });
  };

  switch (step.step) {
    case "kind":
      return (
        <ProjectKindChooser
          word={word}
          onClose={close}
          onChoose={(k) => {
            if (k === "tree") setStep({ step: "tree" });
            else if (k === "unique") setStep({ step: "settings", folderRequired: true, defaultName: "", scope: null, target: null });
            else {
              close();
              void openProjectFile(area);
            }
          }}
        />
      );
    case "tree":
      return <TreeChooser doc={doc} need={need === "any" ? "text" : need} word={word} onChoose={fromTree} onClose={close} />;
    case "picker":
      return (
        <DocumentPicker
          doc={doc}
          need={need}
          word={word}
          onClose={close}
          onPick={openPick}
          onCreate={(scope, name, target) => void create(scope, target && target.kind !== "space" ? { kind: target.kind, id: target.id } : null, { name })}
          onNewSpace={newSpace}
        />
      );
    case "settings":
      return (
        <ProjectSettingsDialog
          area={area}
          word={word}
          folderRequired={step.folderRequired}
          defaultName={step.defaultName}
          onClose={close}
          onCreate={(settings) => void create(step.scope, step.target, settings)}
        />
      );
  }
}

