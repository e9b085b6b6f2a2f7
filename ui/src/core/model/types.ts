// The in-memory document is plain JSON. Records are typed loosely on purpose:
// every subsystem adds its own fields, and the store must carry fields it
// does not know through every load and save.

export type Rec = Record<string, unknown>;

export function isRec(value: unknown): value is Rec {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export type TabKind = "task" | "note" | "space" | "overview" | "unit";

export interface WorkspaceTab {
  id: string;
  kind: TabKind;
  objectId: string;
  pageTabId: string | null;
}

export interface RecentEntry {
  kind: TabKind;
  objectId: string;
  pageTabId: string | null;
  at: string | number | null;
}

export interface Workspace {
  tabs: WorkspaceTab[];
  activeTabId: string | null;
  recent: RecentEntry[];
}

export type Area = "manage" | "notes" | "canvas" | "edit" | "three" | "review";

export interface Workspaces {
  active: Area;
  docs: Workspace;
  notes: Workspace;
  canvas: Workspace;
  edit: Workspace;
  three: Workspace;
  review: Workspace;
  [key: string]: unknown;
}

export interface StoredView {
  id: string;
  visible: boolean;
  [key: string]: unknown;
}

export interface StatusEntry {
  id: string;
  label: string;
  color: string;
  hidden: boolean;
  [key: string]: unknown;
}

export type Settings = Rec & {
  views: StoredView[];
  statuses: StatusEntry[];
  features: Rec & { gpuEngine: Record<string, boolean> };
  workspacesEnabled: Record<string, boolean>;
  appMode: "manage" | "design";
};

export interface PageRecord {
  id: string;
  title: string;
  content: string;
  parentId: string | null;
  ownerKind: OwnerKind | null;
  ownerId: string | null;
  createdAt: string | null;
  updatedAt: string | null;
  dbId?: unknown;
  props?: Rec;
  taskId?: unknown;
  starred?: true;
  [key: string]: unknown;
}

export type OwnerKind = "task" | "note" | "project" | "unit";

export interface TrashEntry extends Rec {
  id: string;
  kind: "canvasPage" | "editPage" | "notePage" | "review";
  name: string;
  ownerKind: string | null;
  ownerId: string | null;
  ownerTitle: string;
  deletedAt: string;
}

export interface KestrixDocument {
  schemaVersion: number;
  projects: Rec[];
  originals: Rec[];
  tasks: Rec[];
  notes: Rec[];
  archive: unknown[];
  frames: Rec[];
  ghosts: Rec[];
  media: Rec[];
  mediaFolders: unknown[];
  elementSets: unknown[];
  elementTombs: unknown[];
  spaces: Rec[];
  units: Rec[];
  pages: PageRecord[];
  pageTemplates: unknown[];
  databases: Rec[];
  people: Rec[];
  workspaces: Workspaces;
  reviews: Rec[];
  assistant: Rec;
  trash: TrashEntry[];
  settings: Settings;
  [key: string]: unknown;
}
