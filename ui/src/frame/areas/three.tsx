// The 3D area: the scene page of the open tab in the viewer; the empty state
// while no tab with a scene page is open.
import type { KestrixDocument, Rec, WorkspaceTab } from "../../core/model/types";
import { loadThreeViews } from "../../files";
import { t } from "../../core/texts";
import { DocPages } from "../../notes";
import type { PageCallbacks } from "../root/usePageCallbacks";
import { findObject } from "../root/tabs";
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";
import "./three.css";

type ThreeViews = Awaited<ReturnType<typeof loadThreeViews>>;
let views: ThreeViews | null = null;

/** The workspace comes in a chunk of its own through the files entry; the area counts as loaded once it is here. */
export async function loadViews(): Promise<void> {
  views ??= await loadThreeViews();
}

function ThreeDrawing() {
  return (
    <Drawing>
      <ellipse className="qn-empty__tint" cx="60" cy="92" rx="40" ry="10" />
      <path className="qn-empty__fill" d="M60 18 94 36v40L60 94 26 76V36Z" />
      <path d="M26 36 60 54l34-18M60 54v40" />
      <path className="qn-empty__accent" d="M60 54 26 36M60 18v36" strokeDasharray="3 5" />
      <circle className="qn-empty__accent" cx="60" cy="54" r="3.5" />
    </Drawing>
  );
}

/** The scene page the tab shows: its chosen page when that is a scene, else the object's first one. */
export function scenePageOf(object: Rec, tab: WorkspaceTab): Rec | null {
  const pages = scenePages(object);
  return pages.find((p) => p.id === tab.pageTabId) ?? pages[0] ?? null;
}

const scenePages = (object: Rec): Rec[] =>
  (Array.isArray(object.tabs) ? object.tabs : []).filter((p): p is Rec => typeof p === "object" && p !== null && (p as Rec).type === "three");

const nameOf = (page: Rec): string => (typeof page.name === "string" && page.name.trim() ? page.name : t("common.untitled"));

export interface ThreeAreaProps extends AreaEmptyProps {
  callbacks?: PageCallbacks;
  doc?: KestrixDocument;
  tab?: WorkspaceTab | null;
}

export default function ThreeArea({ callbacks, doc, tab, ...props }: ThreeAreaProps) {
  const object = doc && tab ? findObject(doc, tab.kind, tab.objectId) : undefined;
  const page = object && tab ? scenePageOf(object, tab) : null;
  if (doc && tab && object && page && callbacks && views) {
    const { projectSideTabs, ThreeWorkspace } = views;
    const sideTabs = tab.kind === "unit" ? projectSideTabs(tab.objectId, "three") : [];
    const word = t("d3.scene");
    return (
      <div className="qn-three-doc">
        <DocPages
          pages={scenePages(object).map((p) => ({ id: String(p.id), name: nameOf(p) }))}
          activeId={String(page.id)}
          onSelect={callbacks.select}
          onAdd={() => void callbacks.addPage("three", word)}
          onRename={callbacks.rename}
          onDelete={(id) => callbacks.deletePage(id, "three")}
        />
        <div className="qn-three-doc__body">
          <ThreeWorkspace key={String(page.id)} doc={doc} object={object} page={page} saveContent={callbacks.saveContent} sideTabs={sideTabs} />
        </div>
      </div>
    );
  }
  return <AreaEmpty area="three" drawing={<ThreeDrawing />} {...props} />;
}
