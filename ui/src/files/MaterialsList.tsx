// The materials list of a task, note or project: the files tab is that list.
export { FilesTab as MaterialsList, type FilesTabProps as MaterialsListProps } from "./FilesTab";
