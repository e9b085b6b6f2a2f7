// What the frame mounts of the manage area.
export { ManageArea } from "./ManageArea";
export type { ManageHandle } from "./ManageArea";
