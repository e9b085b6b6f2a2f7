// What the active document area shows for the active tab: a card when
// something is missing (the unit is waking, the unit lacks the area, the
// document has no page of the area's kind, nothing is open), otherwise the
// area's own workspace with the page callbacks.
import type { ReactNode } from "react";
import type { Area, KestrixDocument, Rec, WorkspaceTab } from "../../core/model/types";
import type { ProjectArea } from "../../core/native/projects";
import { useSlice } from "../../core/store/observable";
import { t, translate, useLanguage } from "../../core/texts";
import { wakeProgress } from "../../core/units/wakeProgress";
import { AreaSuspense } from "./LazyArea";
import { areaInfo, areaLabel } from "./areas";
import { findObject, isOverview, tabLabel } from "./tabs";
import { WakeBar } from "../gates/WakeBar";
import { failedWakes } from "./unitGate";
import type { AreaEmptyProps } from "../areas";
import type { PageCallbacks } from "./usePageCallbacks";
import type { RootHandoffs } from "./handoffs";
import { StatusCard } from "../../review";
import "./AreaContent.css";

type DocArea = Exclude<Area, "manage">;

/** The page type and document word of the areas that keep page tabs. */
const PAGE_AREAS: Partial<Record<DocArea, { type: string; word: string }>> = {
  canvas: { type: "canvas", word: "area.canvas" },
  edit: { type: "edit", word: "area.edit" },
  three: { type: "three", word: "d3.scene" },
};

export type AreaCard =
  | { kind: "opening"; name: string }
  | { kind: "not-opened"; name: string; why: string }
  | { kind: "area-off"; unit: Rec }
  | { kind: "no-page"; word: string; type: string; title: string }
  | { kind: "review-task" }
  | { kind: "empty" }
  | { kind: "will-appear"; title: string };

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The checks in their order; areas whose workspace comes later end in "will appear". */
export function areaCardFor(
  area: DocArea,
  doc: KestrixDocument,
  tab: WorkspaceTab | null,
  wakingId: string | null,
  freeSessions = false,
  failedWake: Readonly<Record<string, string>> = {},
): AreaCard {
  if (area === "review" && freeSessions) return { kind: "will-appear", title: t("review.free_title") };
  if (!tab) return area === "review" ? { kind: "review-task" } : { kind: "empty" };
  const object = isOverview(tab) ? undefined : findObject(doc, tab.kind, tab.objectId);
  if (tab.kind === "unit" && object) {
    const name = text(object.name) || t("kind.task_title");
    const why = failedWake[tab.objectId];
    if (object.asleep === true && wakingId !== tab.objectId && why !== undefined) return { kind: "not-opened", name, why };
    if (object.asleep === true || wakingId === tab.objectId) return { kind: "opening", name };
    const areas = (object.areas ?? {}) as Rec;
    if (areas[area] !== true) return { kind: "area-off", unit: object };
  }
  const page = PAGE_AREAS[area];
  if (page && object && tab.kind !== "space") {
    const tabs = Array.isArray(object.tabs) ? (object.tabs as Rec[]) : [];
    if (!tabs.some((p) => p.type === page.type)) return { kind: "no-page", word: t(page.word), type: page.type, title: tabLabel(doc, tab) };
  }
  if (area === "review" && tab.kind !== "unit") return { kind: "review-task" };
  return { kind: "will-appear", title: tabLabel(doc, tab) || t("common.untitled") };
}

function Card({ card, children }: { card: string; children: ReactNode }) {
  return (
    <div className="qn-areacard" data-area-card={card}>
      <div className="qn-areacard__box">{children}</div>
    </div>
  );
}

export interface AreaContentProps {
  area: DocArea;
  doc: KestrixDocument;
  tab: WorkspaceTab | null;
  callbacks: PageCallbacks;
  /** The review area shows the sessions of no task. */
  freeSessions?: boolean;
  view: (props: AreaEmptyProps & { callbacks?: PageCallbacks; doc?: KestrixDocument; tab?: WorkspaceTab | null }) => ReactNode;
  onNewProject: () => void;
  /** The root's hand-offs that the canvas and review areas use. */
  handoffs?: RootHandoffs | undefined;
}

export function AreaContent({ area, doc, tab, callbacks, freeSessions = false, view: View, onNewProject, handoffs }: AreaContentProps) {
  useLanguage();
  const wakingId = useSlice(wakeProgress, (s) => s.current?.id ?? null);
  const failedWake = useSlice(failedWakes, (s) => s.byId);
  const card = areaCardFor(area, doc, tab, wakingId, freeSessions, failedWake);
  const label = areaLabel(area);
  switch (card.kind) {
    case "opening":
      return (
        <Card card="opening">
          <h2 className="qn-areacard__title">{translate("gate.opening", { v0: card.name })}</h2>
          <p className="qn-areacard__body">{t("gate.opening.body")}</p>
          <WakeBar width={320} />
        </Card>
      );
    case "not-opened":
      return (
        <Card card="not-opened">
          <h2 className="qn-areacard__title">{translate("gate.not_opened", { v0: card.name })}</h2>
          <p className="qn-areacard__body">{card.why}</p>
        </Card>
      );
    case "area-off":
      return (
        <Card card="area-off">
          <h2 className="qn-areacard__title">{translate("gate.area_off", { v0: label })}</h2>
          <p className="qn-areacard__body">{translate("gate.area_off.body", { v0: text(card.unit.name) || t("kind.task_title"), v1: label })}</p>
          <button type="button" className="qn-areacard__action" data-add-area={area} onClick={() => void callbacks.addArea(String(card.unit.id), area as ProjectArea)}>
            {t("areas.add")}
          </button>
          <p className="qn-areacard__note">{t("areas.no_remove")}</p>
        </Card>
      );
    case "no-page":
      return (
        <Card card="no-page">
          <h2 className="qn-areacard__title">{t("gate.doc_no_area")}</h2>
          <p className="qn-areacard__body">{translate("gate.doc_no_area.body", { v0: card.title, v1: card.word })}</p>
          <button type="button" className="qn-areacard__action" data-create-page={card.type} onClick={() => callbacks.addPage(card.type, card.word)}>
            {translate("common.create_kind", { v0: card.word.toLowerCase() })}
          </button>
        </Card>
      );
    case "review-task":
      return (
        <Card card="review-task">
          <h2 className="qn-areacard__title">{t("review.belongs_to_task")}</h2>
          <p className="qn-areacard__body">{t("review.belongs.body")}</p>
          <button type="button" className="qn-areacard__action" data-create-task onClick={onNewProject}>
            {t("task.create")}
          </button>
          <StatusCard compact />
        </Card>
      );
    case "empty": {
      const hint = areaInfo(area).empty;
      return (
        <Card card="empty">
          <h2 className="qn-areacard__title">{label}</h2>
          {hint && <p className="qn-areacard__body">{t(hint)}</p>}
          <button type="button" className="qn-areacard__action" data-open-or-create onClick={onNewProject}>
            {t("frame.open_or_create")}
          </button>
        </Card>
      );
    }
    default:
      return (
        <AreaSuspense label={label}>
          <View label={label} title={translate("gate.will_appear", { v0: label })} hint={card.title} callbacks={callbacks} doc={doc} tab={tab} free={freeSessions} handoffs={handoffs} />
        </AreaSuspense>
      );
  }
}
