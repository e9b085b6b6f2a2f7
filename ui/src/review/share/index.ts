export { EMBED_MAX, SHARE_HEAVY, SHARE_VIDEO_LONG_SEC, SHARE_VIDEO_MAX, VOICE_MP4, VOICE_WEBM } from "./limits";
export { embedFile } from "./embed";
export { readCursor, readVideoTrack, readViewTrack } from "./tracks";
export { reviewPayload, shareFileName } from "./payload";
export { readShareFile, writeShareHtml } from "./shareIo";
export { dropVoiceTemp, videoCopy, voiceToMp4 } from "./shareMedia";
export { mergeReturned } from "./merge";
export { mergeShareFile, isHtmlPath } from "./returned";
export { ShareButton, ShareDialog } from "./ShareDialog";
