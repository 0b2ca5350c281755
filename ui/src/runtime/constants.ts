// Page-wide limits, built-in app ids and the icon names apps may use.

export const FILE_LIMIT_BYTES = 536_870_912;
export const FILE_LIMIT_TEXT = "512MB";
export const CLIENT_OUTPUT_LIMIT_BYTES = 1_048_576;
export const CHAT_ATTACHMENT_MAX_COUNT = 10;
export const CHAT_ATTACHMENT_MAX_BYTES = 20_971_520;
export const CHAT_ATTACHMENTS_TOTAL_BYTES = 31_457_280;
export const COMMENT_SEND_MAX_CHARS = 20_000;
export const CAPTURE_MAX_BYTES = 16_384;
export const CAPTURE_CUT_MARKER = "…(아래는 길어서 뺐습니다)";
export const CLIENT_TIMEOUT_MS = 5_000;
export const CLIENT_PROBE_MS = 2_500;
export const SHARE_PUBLISH_DELAY_MS = 800;
/** How long a retry from a window's notice keeps the old notice at least, so that a quick success does not flicker. */
export const NOTICE_RETRY_HOLD_MS = 300;
/** How long a retried action's failure stays in a dialog after the retry succeeded, so the dialog can close over it. */
export const ACTION_FAILURE_CLEAR_MS = 300;
/** How long a window's status line stays. */
export const STATUS_NOTICE_MS = 5_000;
export const WALLPAPER_MAX_BYTES = 20 * 1024 * 1024;
export const WALLPAPER_LIMIT_TEXT = "20MiB";
export const SHELL_VERSION = "0.6.132";

export const BUILTIN_APP_IDS: readonly string[] = [
  "profiler", "agent", "explorer", "md-editor", "html-report", "web-browser", "calculator", "weather", "store",
];
export const DEFAULT_MESSAGE_APP_IDS: readonly string[] = ["agent"];

export const APP_ICON_NAMES = [
  "scaling", "rotate-cw-square", "crop", "grid-2x2", "shrink", "package", "image-down", "file-output",
  "arrow-right-left", "pipette", "paint-bucket", "blend", "stamp", "scan-text", "qr-code", "scissors",
  "flip-horizontal-2", "gauge", "repeat", "list-video", "music-2", "images", "timer", "audio-lines",
  "scissors-line-dashed", "fast-forward", "repeat-2", "list-music", "arrow-down", "arrow-left", "arrow-right",
  "arrow-up", "arrow-up-down", "bell", "bookmark", "calendar", "check", "chevron-down", "chevron-left",
  "chevron-right", "chevron-up", "circle-alert", "circle-check", "circle-x", "clipboard-copy", "clock", "copy",
  "download", "ellipsis", "external-link", "eye", "eye-off", "file", "file-text", "film", "filter", "folder",
  "folder-open", "heart", "history", "house", "image", "image-play", "info", "link", "list-filter", "list-tree",
  "lock", "lock-open", "log-in", "log-out", "maximize-2", "message-square", "minimize-2", "minus", "music",
  "pause", "pencil", "play", "plus", "power", "refresh-cw", "rotate-ccw", "save", "search", "send", "settings",
  "share", "skip-back", "skip-forward", "square", "star", "sticker", "tag", "trash-2", "triangle-alert",
  "upload", "user", "users", "video", "x", "zoom-in", "zoom-out",
] as const;
export type AppIconName = (typeof APP_ICON_NAMES)[number];

export function trimCapturedText(text: string): string {
  const collapsed = text.replace(/\n{3,}/g, "\n\n").trim();
  const size = (s: string) => new TextEncoder().encode(s).length;
  if (size(collapsed) <= CAPTURE_MAX_BYTES) return collapsed;
  const lines = collapsed.split("\n");
  const kept: string[] = [];
  let bytes = size(CAPTURE_CUT_MARKER);
  for (const line of lines) {
    const add = size(line) + 1;
    if (bytes + add > CAPTURE_MAX_BYTES) break;
    kept.push(line);
    bytes += add;
  }
  return [...kept, CAPTURE_CUT_MARKER].join("\n");
}

/** The Korean names of the known folders a files permission may name as its default folder. */
export const defaultFolderLabels: Record<string, string> = {
  desktop: "바탕 화면",
  documents: "문서",
  downloads: "다운로드",
  pictures: "사진",
  music: "음악",
  videos: "동영상",
};
