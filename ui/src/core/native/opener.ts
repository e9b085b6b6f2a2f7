// Typed calls of the desktop's opener: a file with its default program, a
// file shown in the file manager, an address in the browser. The native side
// checks each against the opener's scope.
import { invoke } from "../bridge";

export const openerApi = {
  openPath: (path: string) => invoke<void>("plugin:opener|open_path", { path }),
  revealItemInDir: (path: string) => invoke<void>("plugin:opener|reveal_item_in_dir", { path }),
  openUrl: (url: string) => invoke<void>("plugin:opener|open_url", { url }),
};
