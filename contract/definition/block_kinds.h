// The UI block kinds of an app definition: one record per kind, fields in
// declaration order (the order of the positional form, of key lists in
// errors and of keys on write). Each kind's comparison is made once, in
// block_kind_equality.cc, not in every file that compares blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/definition/actions.h"
#include "contract/definition/binding.h"
#include "contract/definition/block_enums.h"
#include "contract/definition/box.h"
#include "contract/definition/chat_client.h"
#include "contract/definition/document_ref.h"
#include "contract/definition/file_ref.h"
#include "contract/definition/folder_ref.h"
#include "contract/definition/input_format.h"
#include "contract/definition/item_menu_entry.h"
#include "contract/definition/notice_action.h"
#include "contract/definition/number_format.h"
#include "contract/definition/property_field.h"
#include "contract/definition/repeat_grid.h"
#include "contract/definition/sort_order.h"
#include "contract/definition/tour_step.h"
#include "contract/definition/block_values.h"

namespace qv::def {

// Only declared here, because the kinds contain blocks and blocks contain the kinds. Members can
// therefore reach a Block only through Box or std::vector, and code that creates, copies or
// destroys such a kind needs the full types from block.h.
struct Block;
struct RawBlock;
struct Tab;

// What a kind's record says of the kind itself: its tag ("type"), its name in texts
// ("struct variant RawBlock::<name>"), a second tag it is read under too, and whether it is an
// older kind, read only and folded into a current kind as it is read. The list of kinds is
// RawBlockVariant (block.h); the tables of tags and names are made from these.
struct BlockKindFacts {
  // A view, not a copy: the text must outlive every use. The kinds below pass string literals,
  // which last for the whole program.
  std::string_view tag;
  // The descriptions in block_input_codec.cc pass this name to variant_of, so changing it changes
  // the variant name they are built with.
  std::string_view name;
  // Set by two kinds, sandbox and feed. The other kinds leave the default. Designated initialisers
  // must follow the order of these members, so moving one breaks the kinds that set it.
  std::string_view second_tag = {};
  // Set by eight kinds: textarea, which stands among the current kinds, and the seven at the end
  // of the list.
  bool older = false;
};

// Draws on one list binding and a single block held as the template, so the record stores one
// template however many items the binding gives.
struct RepeatBlock {
  static constexpr BlockKindFacts kKind{.tag = "repeat", .name = "Repeat"};
  Binding items;
  std::string key;
  // Optional, unlike the gap of a stack: none is kept as none and not replaced by Medium.
  std::optional<Gap> gap;
  RepeatLayout layout = RepeatLayout::Column;
  std::optional<RepeatGrid> grid;
  // The underscore, here and on template_, avoids a C++ keyword.
  bool virtual_ = false;
  std::optional<Binding> follow_key;
  std::optional<std::uint32_t> follow_pause_ms;
  // Box supplies the indirection that a block inside a block needs; a plain Block member would not
  // compile while the type is incomplete.
  Box<Block> template_;
  bool operator==(const RepeatBlock&) const;
};

// The four conditions are optional and the child is not. A width limit of 0 is a value and differs
// from no limit, so test the optional and not the number.
struct WhenBlock {
  static constexpr BlockKindFacts kKind{.tag = "when", .name = "When"};
  std::optional<Binding> value;
  std::optional<std::uint32_t> min_width;
  std::optional<std::uint32_t> max_width;
  std::optional<WhenWidthScope> width_scope;
  Box<Block> child;
  bool operator==(const WhenBlock&) const;
};

// Confirming is optional while closing is not: on_confirm can be none, but on_close is always an
// Actions value.
struct DialogBlock {
  static constexpr BlockKindFacts kKind{.tag = "dialog", .name = "Dialog"};
  Binding open;
  Binding title;
  std::optional<Binding> close_label;
  std::optional<Binding> cancel_label;
  std::optional<Actions> on_confirm;
  std::optional<Binding> confirm_disabled;
  // A fixed flag and not a binding, so unlike confirm_disabled it cannot follow state.
  bool danger = false;
  Box<Block> child;
  Actions on_close;
  bool operator==(const DialogBlock&) const;
};

// open and step are bindings, so the block holds no current step of its own; on_step and on_close
// hold the actions that go with them.
struct TourBlock {
  static constexpr BlockKindFacts kKind{.tag = "tour", .name = "Tour"};
  Binding open;
  Binding step;
  std::vector<TourStep> steps;
  std::optional<TourLabels> labels;
  Actions on_step;
  Actions on_close;
  bool operator==(const TourBlock&) const;
};

// Wraps one child and adds only an id. The record itself does not keep ids unique.
struct AnchorBlock {
  static constexpr BlockKindFacts kKind{.tag = "anchor", .name = "Anchor"};
  std::string id;
  Box<Block> child;
  bool operator==(const AnchorBlock&) const;
};

// The two thresholds are independent optionals, and nothing in the record orders warning_at below
// danger_at.
struct ProgressBlock {
  static constexpr BlockKindFacts kKind{.tag = "progress", .name = "Progress"};
  Binding value;
  // The 0 only gives a fresh record a defined value; dividing by max needs a check for zero first.
  double max = 0;
  std::optional<Binding> label;
  // Optional here, whereas the input kinds hold a plain LabelPosition that starts at Inline, so
  // none can be told from Inline.
  std::optional<LabelPosition> label_position;
  std::optional<std::uint32_t> segments;
  std::optional<Binding> marker;
  std::optional<double> warning_at;
  std::optional<double> danger_at;
  bool operator==(const ProgressBlock&) const;
};

// surface is the one binding that is not optional. A canvas without on_pointer holds no pointer
// actions.
struct CanvasBlock {
  static constexpr BlockKindFacts kKind{.tag = "canvas", .name = "Canvas"};
  Binding surface;
  std::optional<Binding> loading;
  std::optional<Binding> aspect_ratio;
  // CanvasFit and ImageFit have the same names but are separate types, so a value cannot pass from
  // one to the other without a conversion.
  CanvasFit fit = CanvasFit::Contain;
  std::optional<Binding> description;
  std::optional<Actions> on_pointer;
  bool operator==(const CanvasBlock&) const;
};

// tracks is the only binding that is not optional, though it stands tenth; fields before it must
// keep their places because declaration order is also positional order.
struct TimelineBlock {
  static constexpr BlockKindFacts kKind{.tag = "timeline", .name = "Timeline"};
  std::optional<TimelineScale> scale;
  std::optional<TimelineLanes> lanes;
  // Three states: none, false and true. controls works the same way, while read_only has only two
  // and starts false.
  std::optional<bool> today;
  std::optional<Binding> off_days;
  std::optional<Binding> viewport;
  std::optional<Actions> on_viewport;
  std::optional<bool> controls;
  std::optional<Binding> duration;
  std::optional<Binding> position;
  Binding tracks;
  std::optional<Binding> markers;
  std::optional<Binding> ticks;
  std::optional<Binding> selection;
  std::optional<Binding> snap;
  bool read_only = false;
  std::optional<Actions> on_seek;
  std::optional<Actions> on_select;
  std::optional<Actions> on_edit;
  bool operator==(const TimelineBlock&) const;
};

// The content can be held as an asset, a file, a document or a bound value. These are separate
// optionals, so the type does not stop several, or none, from being set.
struct SandboxBlock {
  static constexpr BlockKindFacts kKind{.tag = "sandbox", .name = "Sandbox", .second_tag = "interactive_html"};
  std::optional<std::string> asset;
  std::optional<FileRef> file;
  std::optional<DocumentRef> document;
  std::optional<Binding> value;
  std::optional<std::string> title;
  // Sixteen bits hold heights from 0 to 65535.
  std::optional<std::uint16_t> height;  // also read under the key "min_height"
  std::vector<std::string> state_keys;
  std::vector<std::string> storage_entries;
  bool operator==(const SandboxBlock&) const;
};

// The range is made of plain numbers fixed in the definition, while an input holds min, max and
// step as bindings.
struct SliderBlock {
  static constexpr BlockKindFacts kKind{.tag = "slider", .name = "Slider"};
  Binding value;
  Actions on_change;
  std::optional<Binding> label;
  LabelPosition label_position = LabelPosition::Inline;
  // Starts true, so the false of an ordinary bool is the value that differs from the default and
  // gets written.
  bool show_value = true;
  double min = 0;
  // Equal to min in a fresh record, which makes an empty range: a position computed as (value -
  // min) / (max - min) would divide by 0 until max is set.
  double max = 0;
  std::optional<double> step;
  bool operator==(const SliderBlock&) const;
};

// Has the same value, on_change, label and label_position members as the slider, and adds a bound
// disabled in place of the range.
struct ColorBlock {
  static constexpr BlockKindFacts kKind{.tag = "color", .name = "Color"};
  Binding value;
  Actions on_change;
  std::optional<Binding> label;
  LabelPosition label_position = LabelPosition::Inline;
  std::optional<Binding> disabled;
  bool operator==(const ColorBlock&) const;
};

struct SplitBlock {
  static constexpr BlockKindFacts kKind{.tag = "split", .name = "Split"};
  SplitDirection direction = SplitDirection::Row;
  std::optional<std::uint32_t> column_below;
  // None differs from an empty list. The record does not tie the number of sizes to the number of
  // children, so code that pairs them must compare the lengths.
  std::optional<std::vector<double>> sizes;
  std::vector<Block> children;
  bool operator==(const SplitBlock&) const;
};

// Items can come from a binding or from a folder root; both are optional, and the record allows
// both or neither.
struct TreeBlock {
  static constexpr BlockKindFacts kKind{.tag = "tree", .name = "Tree"};
  std::optional<Binding> items;
  std::optional<FolderRef> root;
  std::vector<std::string> extensions;
  TreeBy by = TreeBy::Children;
  std::optional<ImageShape> image_shape;
  // A reference to a state and not a plain binding as in ListBlock, so the two selected members
  // are not interchangeable.
  std::optional<StateRef> selected;
  std::optional<Actions> on_select;
  std::optional<Actions> on_check;
  bool default_expanded = false;
  std::optional<std::vector<ItemMenuEntry>> item_menu;
  std::optional<Actions> on_edit;
  std::optional<Actions> on_edit_cancel;
  std::optional<Actions> on_move;
  std::optional<Binding> empty_text;
  bool operator==(const TreeBlock&) const;
};

// The root is a FolderRoot, a different type from the FolderRef used by trees and explorers, and
// it is not optional.
struct FolderBlock {
  static constexpr BlockKindFacts kKind{.tag = "folder", .name = "Folder"};
  FolderRoot root;
  // Starts true, so a folder shows a header setting of true unless the definition says otherwise.
  bool header = true;
  std::vector<std::string> extensions;
  std::optional<StateRef> selected;
  std::optional<Actions> on_select;
  bool read_only = false;
  bool operator==(const FolderBlock&) const;
};

// Offers three optional sources, with file first and document second. HtmlViewBlock declares
// document first, so positional values cannot be moved between the two unchanged.
struct MarkdownBlock {
  static constexpr BlockKindFacts kKind{.tag = "markdown", .name = "Markdown"};
  std::optional<FileRef> file;
  std::optional<DocumentRef> document;
  std::optional<Binding> value;
  bool read_only = false;
  bool operator==(const MarkdownBlock&) const;
};

// Document and revision selection are two separate pairs, each a state reference with its own
// SetState; either may be absent without the other.
struct HtmlViewBlock {
  static constexpr BlockKindFacts kKind{.tag = "html_view", .name = "HtmlView"};
  std::optional<DocumentRef> document;
  std::optional<FileRef> file;
  std::optional<Binding> value;
  std::optional<StateRef> selected_doc;
  std::optional<SetState> on_select_doc;
  std::optional<StateRef> selected_revision;
  std::optional<SetState> on_select_revision;
  bool operator==(const HtmlViewBlock&) const;
};

// The chat kind holds its two optional children in the form of its tree: read
// blocks inside a read chat, blocks inside a chat block.
template <class Child>
struct ChatBlockOf {
  // Both forms of the chat share these facts, so the read form and the current form have the same
  // tag and name.
  static constexpr BlockKindFacts kKind{.tag = "chat", .name = "Chat"};
  // The read form of a chat holds read blocks; it is converted into the chat of current blocks.
  using CurrentKind = ChatBlockOf<Block>;
  std::optional<Binding> loading;
  std::optional<ChatClient> client;
  // The optional says whether there is a footer, and the Box allows Child to be incomplete here.
  std::optional<Box<Child>> footer;
  std::optional<Box<Child>> input_header;
  // Defaulted in the class because this is a template: the body is made only where a comparison is
  // used, by which time Child must be complete.
  bool operator==(const ChatBlockOf&) const = default;
};
using ChatBlock = ChatBlockOf<Block>;
using RawChatBlock = ChatBlockOf<RawBlock>;

// Navigation is held as an optional SetState, so it cannot carry a general Actions value as the
// click handlers of other kinds can.
struct WebViewBlock {
  static constexpr BlockKindFacts kKind{.tag = "web_view", .name = "WebView"};
  UrlValue url;
  std::optional<SetState> on_navigate;
  bool address_bar = false;
  bool operator==(const WebViewBlock&) const;
};

// Folder and view each pair a state reference with a SetState. Only the root is not optional.
struct ExplorerBlock {
  static constexpr BlockKindFacts kKind{.tag = "explorer", .name = "Explorer"};
  FolderRef root;
  std::optional<StateRef> folder;
  std::optional<SetState> on_folder;
  std::optional<StateRef> view;
  std::optional<SetState> on_view;
  bool operator==(const ExplorerBlock&) const;
};

// Children are held in order in a vector, which std::vector allows for an incomplete Block as long
// as the type is complete before the vector is used.
struct StackBlock {
  static constexpr BlockKindFacts kKind{.tag = "stack", .name = "Stack"};
  SplitDirection direction = SplitDirection::Row;
  std::optional<Binding> scroll_reset;
  // Medium is written out because the zero value of Gap is None; without the initialiser the
  // member would be left undefined in a default-initialised stack.
  Gap gap = Gap::Medium;
  std::optional<StackFill> fill;
  std::optional<bool> wrap;
  std::optional<StackPlace> place;
  std::optional<StackAlign> align;
  std::vector<Block> children;
  bool operator==(const StackBlock&) const;
};

// The tabs are complete values in a vector, so Tab must be defined before a TabsBlock is built or
// destroyed. header starts true, the other two flags false.
struct TabsBlock {
  static constexpr BlockKindFacts kKind{.tag = "tabs", .name = "Tabs"};
  std::vector<Tab> tabs;
  bool header = true;
  bool keep_mounted = false;
  bool collapsible = false;
  std::optional<StateRef> selected;
  std::optional<SetState> on_change;
  bool operator==(const TabsBlock&) const;
};

// Two separate lists, one for each end. Either may be empty, and moving a block between them
// changes equality.
struct ToolbarBlock {
  static constexpr BlockKindFacts kKind{.tag = "toolbar", .name = "Toolbar"};
  std::vector<Block> start;
  std::vector<Block> end;
  bool operator==(const ToolbarBlock&) const;
};

struct SectionBlock {
  static constexpr BlockKindFacts kKind{.tag = "section", .name = "Section"};
  Binding title;
  std::optional<Binding> meta;
  bool collapsible = false;
  bool collapsed = false;
  // A list of blocks, despite the name; it is unrelated to the type Actions, which on_edit and the
  // handlers after it use.
  std::optional<std::vector<Block>> actions;
  std::optional<std::vector<ItemMenuEntry>> menu;
  std::optional<Binding> editing;
  std::optional<Actions> on_edit;
  std::optional<Actions> on_edit_cancel;
  std::optional<Actions> on_move;
  // Declared last, so in the positional form the child comes after all the optional members.
  Box<Block> child;
  bool operator==(const SectionBlock&) const;
};

// items is the only binding that must be present. current, selected and disabled are separate
// optional bindings, so an item can be current without being selected.
struct ListBlock {
  static constexpr BlockKindFacts kKind{.tag = "list", .name = "List"};
  Binding items;
  ListLayout layout = ListLayout::Rows;
  std::optional<RepeatGridItemWidth> item_width;
  std::optional<ImageShape> image_shape;
  bool grouped = false;
  bool select_on_focus = false;
  // Starts at Single; the choice stands apart from the selected binding, whose contents the record
  // does not check against it.
  ListSelection selection = ListSelection::Single;
  std::optional<Binding> current;
  std::optional<Binding> selected;
  std::optional<Binding> disabled;
  std::optional<Actions> on_select;
  std::optional<Actions> on_activate;
  std::optional<Actions> on_remove;
  std::optional<std::vector<GroupAction>> group_actions;
  std::optional<std::vector<ItemMenuEntry>> item_menu;
  bool operator==(const ListBlock&) const;
};

// Rows come from a binding while the columns are part of the definition. The selection mode starts
// at Row even when no selected binding is present.
struct TableBlock {
  static constexpr BlockKindFacts kKind{.tag = "table", .name = "Table"};
  Binding rows;
  TableColumns columns;
  TableSelection selection = TableSelection::Row;
  std::optional<std::string> row_header;
  std::optional<SortSpec> sort;
  std::optional<Binding> selected;
  std::optional<Actions> on_select;
  std::optional<std::vector<ItemMenuEntry>> item_menu;
  bool operator==(const TableBlock&) const;
};

// Holds its fields directly in a list and has no binding of its own; the optional layout is either
// none or Rows.
struct PropertiesBlock {
  static constexpr BlockKindFacts kKind{.tag = "properties", .name = "Properties"};
  std::vector<PropertyField> fields;
  std::optional<PropertiesLayout> layout;
  bool operator==(const PropertiesBlock&) const;
};

struct FeedBlock {
  static constexpr BlockKindFacts kKind{.tag = "feed", .name = "Feed", .second_tag = "thread"};
  Binding entries;
  bool grouped = false;
  TextFormat format = TextFormat::Plain;
  bool follow = false;
  // A flag here, not a count as in MetricsBlock, ButtonGridBlock and InputBlock.
  bool columns = false;
  bool copy = false;
  bool collapsible = false;
  std::optional<StateRef> selected;
  std::optional<Actions> on_select;
  std::optional<std::vector<ItemMenuEntry>> item_menu;
  bool operator==(const FeedBlock&) const;
};

// The two click handlers are declared before value, and the positional form follows that order, so
// value is the third field and not the first.
struct TextBlock {
  static constexpr BlockKindFacts kKind{.tag = "text", .name = "Text"};
  std::optional<Actions> on_click;
  std::optional<Actions> on_double_click;
  Binding value;
  DisplayTextFormat format = DisplayTextFormat::Plain;
  TextStyle style = TextStyle::Body;
  bool operator==(const TextBlock&) const;
};

// Most members are optional; value and on_change stand in the middle of the list, after the ones
// about limits, format and focus. Their place decides the positional form, so append or insert
// with care.
struct InputBlock {
  static constexpr BlockKindFacts kKind{.tag = "input", .name = "Input"};
  std::optional<bool> spin;
  std::optional<Binding> options;
  std::optional<bool> options_only;
  // A binding, whereas the other kinds with a read_only member hold a plain bool; disabled is a
  // second, independent lock.
  std::optional<Binding> read_only;
  std::optional<Binding> disabled;
  std::optional<Binding> min;
  std::optional<Binding> max;
  std::optional<Binding> step;
  std::optional<InputFormat> format;
  std::optional<InputCommit> commit;
  std::optional<Binding> focus;
  std::optional<Actions> on_cancel;
  Binding value;
  Actions on_change;
  std::optional<Binding> label;
  LabelPosition label_position = LabelPosition::Inline;
  InputKind kind = InputKind::Text;
  bool multiline = false;
  // Eight bits hold 0 to 255 for rows and max_rows; columns has sixteen. None leaves the choice to
  // the reader of the block and differs from 0.
  std::optional<std::uint8_t> rows;
  std::optional<std::uint8_t> max_rows;
  std::optional<std::uint16_t> columns;
  std::optional<Binding> placeholder;
  std::optional<Actions> on_submit;
  bool operator==(const InputBlock&) const;
};

// Its seven fields also exist in InputBlock with the same names and types, but it has no multiline
// flag: that the text takes several lines is known only from the kind.
struct TextareaBlock {
  static constexpr BlockKindFacts kKind{.tag = "textarea", .name = "Textarea", .older = true};
  Binding value;
  Actions on_change;
  std::optional<Binding> label;
  InputKind kind = InputKind::Text;
  std::optional<std::uint8_t> rows;
  std::optional<Binding> placeholder;
  std::optional<Actions> on_submit;
  bool operator==(const TextareaBlock&) const;
};

// options is a binding and not a list of choices, so the record itself cannot tell whether value
// matches a choice.
struct SelectBlock {
  static constexpr BlockKindFacts kKind{.tag = "select", .name = "Select"};
  Binding value;
  Actions on_change;
  Binding options;
  std::optional<Binding> label;
  LabelPosition label_position = LabelPosition::Inline;
  SelectStyle style = SelectStyle::Dropdown;
  std::optional<Binding> placeholder;
  std::optional<Binding> disabled;
  bool operator==(const SelectBlock&) const;
};

// label is a plain Binding here, so a toggle always holds one, while disabled may be none.
struct ToggleBlock {
  static constexpr BlockKindFacts kKind{.tag = "toggle", .name = "Toggle"};
  Binding value;
  Actions on_change;
  Binding label;
  std::optional<Binding> disabled;
  bool operator==(const ToggleBlock&) const;
};

// The kind starts at Info, and the list of actions may be empty. error_id is separate from kind:
// neither sets the other.
struct NoticeBlock {
  static constexpr BlockKindFacts kKind{.tag = "notice", .name = "Notice"};
  Binding message;
  std::optional<Binding> error_id;
  NoticeKind kind = NoticeKind::Info;
  std::vector<NoticeAction> actions;
  bool operator==(const NoticeBlock&) const;
};

struct ButtonBlock {
  static constexpr BlockKindFacts kKind{.tag = "button", .name = "Button"};
  std::optional<Binding> pressed;
  Binding label;
  std::optional<Binding> description;
  std::optional<Binding> icon;
  bool icon_only = false;
  // Filled by a function call because the default is a Binding and not a simple constant. It runs
  // for each button constructed without a variant of its own.
  Binding variant = default_button_variant();
  Actions on_click;
  std::optional<Confirm> confirm;
  std::optional<Binding> disabled;
  // Optional and boxed: the optional says whether there is a preview, and the Box lets a button,
  // itself a block, contain another block.
  std::optional<Box<Block>> preview;
  std::optional<Binding> prefix;
  bool operator==(const ButtonBlock&) const;
  // Static, since it is called while the button is still being constructed and may not rely on any
  // member.
  static Binding default_button_variant();
};

// Content can come from a value or a file, both optional. No language differs from the language
// Plain.
struct CodeBlock {
  static constexpr BlockKindFacts kKind{.tag = "code", .name = "Code"};
  std::optional<Binding> value;
  std::optional<FileRef> file;
  std::optional<CodeLanguage> language;
  bool read_only = false;
  bool follow = false;
  std::optional<bool> wrap;
  bool operator==(const CodeBlock&) const;
};

// src must be present. fit starts at Contain, which is also the zero value of ImageFit, so the
// initialiser and a value-initialised enum agree.
struct ImageBlock {
  static constexpr BlockKindFacts kKind{.tag = "image", .name = "Image"};
  Binding src;
  ImageFit fit = ImageFit::Contain;
  bool zoom = false;
  bool operator==(const ImageBlock&) const;
};

struct MediaBlock {
  static constexpr BlockKindFacts kKind{.tag = "media", .name = "Media"};
  Binding src;
  // None means that the definition names no kind; it must not be read as Audio, the zero value.
  std::optional<MediaKind> kind;
  bool autoplay = false;
  bool operator==(const MediaBlock&) const;
};

struct MetricsBlock {
  static constexpr BlockKindFacts kKind{.tag = "metrics", .name = "Metrics"};
  Binding items;
  // None and 0 are different values, so check for presence before using the number as a count.
  std::optional<std::uint32_t> columns;
  bool operator==(const MetricsBlock&) const;
};

struct ButtonGridBlock {
  static constexpr BlockKindFacts kKind{.tag = "button_grid", .name = "ButtonGrid"};
  // A fresh record holds 0, so code that divides by the column count needs a real value first. The
  // type holds at most 255.
  std::uint8_t columns = 0;
  Binding buttons;
  Actions on_press;
  bool operator==(const ButtonGridBlock&) const;
};

struct ChartBlock {
  static constexpr BlockKindFacts kKind{.tag = "chart", .name = "Chart"};
  ChartKind kind = ChartKind::Line;
  Binding series;
  std::optional<std::string> y_unit;
  // Medium is set explicitly because the zero value of ChartHeight is Compact; MapBlock does the
  // same.
  ChartHeight height = ChartHeight::Medium;
  bool stacked = false;
  std::optional<NumberFormat> number_format;
  std::optional<Binding> selected;
  std::optional<Actions> on_select;
  bool operator==(const ChartBlock&) const;
};

// Selection uses a StateRef here and a plain optional Binding in ChartBlock, although both share
// ChartHeight and the same type for on_select.
struct MapBlock {
  static constexpr BlockKindFacts kKind{.tag = "map", .name = "Map"};
  Binding points;  // also read under the key "markers"
  std::optional<StateRef> selected;
  std::optional<Actions> on_select;
  ChartHeight height = ChartHeight::Medium;
  bool operator==(const MapBlock&) const;
};

// Older kinds, still read and folded into current kinds.

struct FileTreeBlock {
  // Its selected and on_select are not optional, and on_select is a SetState. Tree and folder
  // blocks hold an optional Actions there, so folding this kind into either needs a conversion and
  // not a plain copy.
  static constexpr BlockKindFacts kKind{.tag = "file_tree", .name = "FileTree", .older = true};
  FolderRef root;
  std::vector<std::string> extensions;
  StateRef selected;
  SetState on_select;
  bool operator==(const FileTreeBlock&) const;
};

// Has the file and document members of MarkdownBlock, but no bound value and no read_only flag.
struct MarkdownEditorBlock {
  static constexpr BlockKindFacts kKind{.tag = "markdown_editor", .name = "MarkdownEditor", .older = true};
  std::optional<FileRef> file;
  std::optional<DocumentRef> document;
  bool operator==(const MarkdownEditorBlock&) const;
};

// Has the same three sources as MarkdownBlock, in the same order. It lacks a read_only flag, so
// the distinction from the editor rests on the kind alone.
struct MarkdownViewBlock {
  static constexpr BlockKindFacts kKind{.tag = "markdown_view", .name = "MarkdownView", .older = true};
  std::optional<FileRef> file;
  std::optional<DocumentRef> document;
  std::optional<Binding> value;
  bool operator==(const MarkdownViewBlock&) const;
};

// The file is not optional here, unlike in CodeBlock, and there is no value, follow or read_only
// member.
struct CodeEditorBlock {
  static constexpr BlockKindFacts kKind{.tag = "code_editor", .name = "CodeEditor", .older = true};
  FileRef file;
  std::optional<CodeLanguage> language;
  std::optional<bool> wrap;
  bool operator==(const CodeEditorBlock&) const;
};

// Its five fields match members of CodeBlock by name and type; only read_only is missing. A
// conversion has to supply that flag, since a CodeBlock starts with it false.
struct CodeViewBlock {
  static constexpr BlockKindFacts kKind{.tag = "code_view", .name = "CodeView", .older = true};
  std::optional<Binding> value;
  std::optional<FileRef> file;
  std::optional<CodeLanguage> language;
  bool follow = false;
  std::optional<bool> wrap;
  bool operator==(const CodeViewBlock&) const;
};

// Carries no data: the tag alone says everything that is read.
struct AgentChatBlock {
  static constexpr BlockKindFacts kKind{.tag = "agent_chat", .name = "AgentChat", .older = true};
  bool operator==(const AgentChatBlock&) const;
};

// The same three fields as ButtonGridBlock, in the same order and with the same types, so their
// values can be carried over one for one.
struct KeypadBlock {
  static constexpr BlockKindFacts kKind{.tag = "keypad", .name = "Keypad", .older = true};
  std::uint8_t columns = 0;
  Binding buttons;
  Actions on_press;
  bool operator==(const KeypadBlock&) const;
};

// Descriptions of the kinds; the texts name the read form ("struct variant RawBlock::Split").
const codec::TypeDesc& qv_describe(const RepeatBlock*);
// Each kind has its own overload, chosen by pointer type. A new kind needs a line here as well as
// its record, its description and its comparison.
const codec::TypeDesc& qv_describe(const WhenBlock*);
const codec::TypeDesc& qv_describe(const DialogBlock*);
const codec::TypeDesc& qv_describe(const TourBlock*);
const codec::TypeDesc& qv_describe(const AnchorBlock*);
const codec::TypeDesc& qv_describe(const ProgressBlock*);
const codec::TypeDesc& qv_describe(const CanvasBlock*);
const codec::TypeDesc& qv_describe(const TimelineBlock*);
const codec::TypeDesc& qv_describe(const SandboxBlock*);
const codec::TypeDesc& qv_describe(const SliderBlock*);
const codec::TypeDesc& qv_describe(const ColorBlock*);
const codec::TypeDesc& qv_describe(const SplitBlock*);
const codec::TypeDesc& qv_describe(const TreeBlock*);
const codec::TypeDesc& qv_describe(const FolderBlock*);
const codec::TypeDesc& qv_describe(const MarkdownBlock*);
const codec::TypeDesc& qv_describe(const HtmlViewBlock*);
// The two chat forms are distinct types made from one template, so each needs its own overload:
// this one for a chat of current blocks, the next for a chat of read blocks.
const codec::TypeDesc& qv_describe(const ChatBlock*);
const codec::TypeDesc& qv_describe(const RawChatBlock*);
const codec::TypeDesc& qv_describe(const WebViewBlock*);
const codec::TypeDesc& qv_describe(const ExplorerBlock*);
const codec::TypeDesc& qv_describe(const StackBlock*);
const codec::TypeDesc& qv_describe(const TabsBlock*);
const codec::TypeDesc& qv_describe(const ToolbarBlock*);
const codec::TypeDesc& qv_describe(const SectionBlock*);
const codec::TypeDesc& qv_describe(const ListBlock*);
const codec::TypeDesc& qv_describe(const TableBlock*);
const codec::TypeDesc& qv_describe(const PropertiesBlock*);
const codec::TypeDesc& qv_describe(const FeedBlock*);
const codec::TypeDesc& qv_describe(const TextBlock*);
const codec::TypeDesc& qv_describe(const InputBlock*);
const codec::TypeDesc& qv_describe(const TextareaBlock*);
const codec::TypeDesc& qv_describe(const SelectBlock*);
const codec::TypeDesc& qv_describe(const ToggleBlock*);
const codec::TypeDesc& qv_describe(const NoticeBlock*);
const codec::TypeDesc& qv_describe(const ButtonBlock*);
const codec::TypeDesc& qv_describe(const CodeBlock*);
const codec::TypeDesc& qv_describe(const ImageBlock*);
const codec::TypeDesc& qv_describe(const MediaBlock*);
const codec::TypeDesc& qv_describe(const MetricsBlock*);
const codec::TypeDesc& qv_describe(const ButtonGridBlock*);
const codec::TypeDesc& qv_describe(const ChartBlock*);
const codec::TypeDesc& qv_describe(const MapBlock*);
// Older kinds are still read, so they keep descriptions of their own even though they are folded
// into current kinds afterwards.
const codec::TypeDesc& qv_describe(const FileTreeBlock*);
const codec::TypeDesc& qv_describe(const MarkdownEditorBlock*);
const codec::TypeDesc& qv_describe(const MarkdownViewBlock*);
const codec::TypeDesc& qv_describe(const CodeEditorBlock*);
const codec::TypeDesc& qv_describe(const CodeViewBlock*);
const codec::TypeDesc& qv_describe(const AgentChatBlock*);
const codec::TypeDesc& qv_describe(const KeypadBlock*);

}  // namespace qv::def
