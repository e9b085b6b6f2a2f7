// Directions and projects: creating one (with its folders on disk) and
// deleting a project's chain with or without its tasks.
import { filesApi } from "../core/native/storage";
import { projfsApi } from "../core/native/projfs";
import { isRec, type KestrixDocument, type Rec } from "../core/model/types";
import { uid } from "../core/model/uid";
import { dropPagesOfOwners } from "../core/pages";
import { projectWithChildren } from "../core/model/projectTree";

export interface ProjectFields {
  name: string;
  color: string;
  deadline?: string | null;
  parentId?: string | null;
}

export function createProjectIn(doc: KestrixDocument, fields: ProjectFields): { data: KestrixDocument; id: string } {
  const project: Rec = {
    id: uid(),
    name: fields.name,
    color: fields.color,
    deadline: fields.deadline || null,
    parentId: fields.parentId || null,
    storageMode: "shared",
    folderPath: null,
  };
  return { data: { ...doc, projects: [...doc.projects, project] }, id: String(project.id) };
}

export interface FolderCalls {
  ensureFolder(objectId: string, name: string, parentId: string | null): Promise<string>;
  defaultFolders(root: string): Promise<unknown>;
}

const nativeFolders: FolderCalls = {
  ensureFolder: (id, name, parentId) => filesApi.ensureFolder(id, name, parentId),
  defaultFolders: (root) => projfsApi.defaultFolders(root),
};

/** The folders of direction then project, and the default sub-folders in the last; failures are dropped. */
export async function makeProjectFolders(doc: KestrixDocument, id: string, calls: FolderCalls = nativeFolders): Promise<void> {
  const project = doc.projects.find((p) => p.id === id);
  if (!project) return;
  const parent = project.parentId ? doc.projects.find((p) => p.id === project.parentId) : undefined;
  try {
    if (parent) await calls.ensureFolder(String(parent.id), String(parent.name ?? ""), null);
    const root = await calls.ensureFolder(id, String(project.name ?? ""), parent ? String(parent.id) : null);
    await calls.defaultFolders(root);
  } catch {
    // The project stays in the document; its folder is made again on first use.
  }
}

export interface ChainCounts {
  tasks: number;
  notes: number;
  children: number;
}

export function projectChainCounts(doc: KestrixDocument, id: string): ChainCounts {
  const chain = new Set(projectWithChildren(doc.projects, id));
  const inChain = (r: Rec) => chain.has(String(r.projectId ?? ""));
  return { tasks: doc.tasks.filter(inChain).length, notes: doc.notes.filter(inChain).length, children: chain.size - 1 };
}

/** Removes the project and its direct children; their tasks, notes and spaces go too or lose the project. */
export function deleteProjectIn(doc: KestrixDocument, id: string, withTasks: boolean): KestrixDocument {
  const chainIds = projectWithChildren(doc.projects, id);
  const chain = new Set(chainIds);
  const inChain = (r: Rec) => chain.has(String(r.projectId ?? ""));
  const loose = (r: Rec): Rec => (inChain(r) ? { ...r, projectId: null } : r);
  let pages = dropPagesOfOwners(doc.pages, "project", chainIds);
  let { tasks, notes, spaces } = doc;
  if (withTasks) {
    const gone = (list: Rec[]) => list.filter(inChain).map((r) => String(r.id));
    pages = dropPagesOfOwners(dropPagesOfOwners(pages, "task", gone(tasks)), "note", gone(notes));
    tasks = tasks.filter((r) => !inChain(r));
    notes = notes.filter((r) => !inChain(r));
    spaces = spaces.filter((r) => !inChain(r));
  } else {
    tasks = tasks.map(loose);
    notes = notes.map(loose);
    spaces = spaces.map(loose);
  }
  return {
    ...doc,
    projects: doc.projects.filter((p) => !chain.has(String(p.id))),
    tasks,
    notes,
    spaces,
    pages,
    people: doc.people.map((p) => (isRec(p) ? loose(p) : p)),
    frames: doc.frames.filter((r) => !inChain(r)),
    ghosts: doc.ghosts.filter((r) => !inChain(r)),
  };
}
