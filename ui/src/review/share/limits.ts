// Size limits of the offline share file and the voice types it carries.
export const EMBED_MAX = 48 * 1024 * 1024;
export const SHARE_VIDEO_MAX = 60 * 1024 * 1024;
export const SHARE_VIDEO_LONG_SEC = 900;
export const SHARE_HEAVY = 20 * 1024 * 1024;
export const VOICE_MP4 = "audio/mp4";
export const VOICE_WEBM = "audio/webm";
// A returned file larger than this is not read at all: an answer holds
// markup, not media, and parsing a huge foreign text would stall the page.
export const RETURNED_MAX = 256 * 1024 * 1024;
export const VIEWER_VERSION = "0.9.296";
export const APP_NAME = "QN Veduzade";
