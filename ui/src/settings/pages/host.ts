// What the pages need of the area that opened the window: the document and
// its store, the upkeep actions and the manage dialogs.
import { createContext, useContext } from "react";
import type { KestrixDocument } from "../../core/model/types";
import type { AppStore } from "../../core/store/appStore";
import type { DataUpkeep, RestoreAnswer } from "../upkeep/useDataUpkeep";

export interface SettingsHost {
  doc: KestrixDocument;
  store: AppStore;
  upkeep: DataUpkeep;
  storageRoot: string | null;
  /** The program's name and version as one text, for the transfer manifest. */
  app: string;
  onStorageRoot?(path: string): void;
  onNewProject(parentId: string | null): void;
  onOpenProject(id: string): void;
  onDeleteProject(id: string): void;
  onOpenTask(id: string): void;
  onForgetProject(unitId: string): void;
  onResetHub(): void;
  /** Absent until the page trash can put pages back. */
  onRestoreTrash?(id: string): Promise<RestoreAnswer>;
  onPurgeTrash(id: string): void;
  onImportData(doc: KestrixDocument): void;
}

export const SettingsHostContext = createContext<SettingsHost | null>(null);

export const useSettingsHost = (): SettingsHost | null => useContext(SettingsHostContext);
