// Texts of the offline share file: building, checking, reading back and merging.
import type { shareRu } from "./share.ru";

export const shareEn: Record<keyof typeof shareRu, string> = {
  "share.default_title": "Review",
  "share.record_name": "Walkthrough",
  "share.step_record": "walkthrough",
  "share.step_video": "video",
  "share.step_attachment": "attachment",
  "share.step_bake": "Taking before / after frames for notes with effects",
  "share.version_name": "Version {v0}",
  "share.noscript": "This document shows a review and takes answers — it needs JavaScript switched on.",
  "share.err_network": "network addresses got into the offline file: {v0}",
  "share.err_dict": "the file's dictionary lacks texts ({v0}) — the file would speak in keys, the build is stopped",
  "share.heavy": "The file came out heavy — {v0} MB. Half of the messengers will not send it. Save?",
  "share.err_read": "the file could not be read",
  "share.err_too_big": "the file is larger than {v0} MB — it is no answer to a review",
  "share.err_no_record": "no record file",
  "share.err_no_video": "the video file is not on the disk",
  "share.merge_not_share": "this is not a share file — it holds no markup",
  "share.merge_no_session": "the task this file belongs to is not in the program — it may be deleted or on another machine",
  "share.merge_canvas_name": "Canvas frame",
  "share.merge_created": " (session created)",
  "share.merge_counts": "«{v0}»: notes {v1}, replies {v2}, drawings {v3}",
  "share.merge_done": ", marked done {v0}",
  "share.merge_nothing": "nothing to merge",
  "share.merge_placeholder": "Version 1",
} as const;
