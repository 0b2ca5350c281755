// Every block kind the page draws, registered with the block renderer once when the page starts (and when a
// unit test starts, testing/setup.ts). A kind's record, in its module, says everything about it.
import { ANCHOR_KIND } from "./blocks/structure/Anchor";
import { DIALOG_KIND } from "./blocks/structure/Dialog";
import { REPEAT_KIND } from "./blocks/structure/Repeat";
import { TOUR_KIND } from "./blocks/structure/Tour";
import { WHEN_KIND } from "./blocks/structure/When";
import { CHART_KIND } from "./blocks/charts/Chart";
import { CHAT_KIND } from "./blocks/chat/ChatBlock";
import { BUTTON_KIND } from "./blocks/display/Button";
import { CODE_KIND } from "./blocks/display/CodeBlocks";
import { CANVAS_KIND, METRICS_KIND, NOTICE_KIND, PROGRESS_KIND, PROPERTIES_KIND } from "./blocks/display/Display";
import { BUTTON_GRID_KIND } from "./blocks/display/Keypad";
import { TEXT_KIND } from "./blocks/display/TextBlock";
import { MARKDOWN_KIND } from "./blocks/documents/MarkdownBlock";
import { FEED_KIND } from "./blocks/feed/FeedBlock";
import { INPUT_KIND } from "./blocks/fields/InputBlock";
import { COLOR_KIND, SELECT_KIND, SLIDER_KIND, TOGGLE_KIND } from "./blocks/fields/ValueBlocks";
import { EXPLORER_KIND, FOLDER_KIND, TREE_KIND } from "./blocks/files/FolderBlock";
import { HTML_VIEW_KIND } from "./blocks/html/HtmlViewBlock";
import { SPLIT_KIND, STACK_KIND, TABS_KIND, TOOLBAR_KIND } from "./blocks/layout/Layout";
import { SECTION_KIND } from "./blocks/layout/Section";
import { LIST_KIND } from "./blocks/lists/ListBlock";
import { TABLE_KIND } from "./blocks/lists/TableBlock";
import { MAP_KIND } from "./blocks/map/MapBlock";
import { IMAGE_KIND, MEDIA_KIND } from "./blocks/media/MediaBlocks";
import { registerBlockKinds, type AnyBlockKind } from "./blocks/registry";
import { TIMELINE_KIND } from "./blocks/timeline/Timeline";
import { WEB_VIEW_KIND } from "./blocks/web/WebViewBlock";
import { SANDBOX_KIND } from "./client/SandboxBlock";

export const BLOCK_KINDS: readonly AnyBlockKind[] = [
  // layout and structure
  STACK_KIND, SPLIT_KIND, TABS_KIND, TOOLBAR_KIND, SECTION_KIND, WHEN_KIND, DIALOG_KIND, ANCHOR_KIND, TOUR_KIND, REPEAT_KIND,
  // values and controls
  TEXT_KIND, BUTTON_KIND, BUTTON_GRID_KIND, INPUT_KIND, SELECT_KIND, TOGGLE_KIND, SLIDER_KIND, COLOR_KIND,
  PROPERTIES_KIND, NOTICE_KIND, METRICS_KIND, PROGRESS_KIND, CANVAS_KIND,
  // collections and views
  LIST_KIND, TABLE_KIND, FEED_KIND, TREE_KIND, CHART_KIND, MAP_KIND, TIMELINE_KIND, IMAGE_KIND, MEDIA_KIND,
  // documents, files, frames and conversations
  MARKDOWN_KIND, CODE_KIND, FOLDER_KIND, EXPLORER_KIND, HTML_VIEW_KIND, WEB_VIEW_KIND, SANDBOX_KIND, CHAT_KIND,
];

registerBlockKinds(BLOCK_KINDS);
