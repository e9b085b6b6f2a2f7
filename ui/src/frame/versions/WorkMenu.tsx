// The work menu of the canvas and edit headers: the unit menu for a unit
// with a folder, the project menu for a task or note.
import type { WorkspaceTab } from "../../core/model/types";
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { findObject } from "../root/tabs";
import { ProjectMenu } from "./ProjectMenu";
import { UnitMenu } from "./UnitMenu";

export function WorkMenu({ store, tab }: { store: AppStore; tab: WorkspaceTab | null }) {
  const obj = useSlice(store, (s) => (s.data && tab ? findObject(s.data, tab.kind, tab.objectId) : undefined));
  if (!tab || !obj) return null;
  if (tab.kind === "unit") return typeof obj.root === "string" && obj.root !== "" ? <UnitMenu key={tab.objectId} store={store} unit={obj} /> : null;
  if (tab.kind === "task" || tab.kind === "note") return <ProjectMenu key={tab.objectId} store={store} object={obj} />;
  return null;
}
