// MP4Box.js is fetched with the first file that needs demuxing, not with the
// start script: most sessions never open an MP4 on the page.
import { loadOnce } from "../../core/loadOnce";

export const mp4box = loadOnce(() => import("mp4box"));
