#include "contract/definition/block.h"

#include <utility>

#include "platform/json/value.h"

namespace qv::def {

const std::array<BlockTagName, 50> kBlockTagNames = {{
    {"repeat", 0},       {"when", 1},           {"dialog", 2},        {"tour", 3},
    {"anchor", 4},       {"progress", 5},       {"canvas", 6},        {"timeline", 7},
    {"interactive_html", 8}, {"sandbox", 8},    {"slider", 9},        {"color", 10},
    {"split", 11},       {"tree", 12},          {"folder", 13},       {"markdown", 14},
    {"html_view", 15},   {"chat", 16},          {"web_view", 17},     {"explorer", 18},
    {"stack", 19},       {"tabs", 20},          {"toolbar", 21},      {"section", 22},
    {"list", 23},        {"table", 24},         {"properties", 25},   {"feed", 26},
    {"thread", 26},      {"text", 27},          {"input", 28},        {"textarea", 29},
    {"select", 30},      {"toggle", 31},        {"notice", 32},       {"button", 33},
    {"code", 34},        {"image", 35},         {"media", 36},        {"metrics", 37},
    {"button_grid", 38}, {"chart", 39},         {"map", 40},          {"file_tree", 41},
    {"markdown_editor", 42}, {"markdown_view", 43}, {"code_editor", 44}, {"code_view", 45},
    {"agent_chat", 46},  {"keypad", 47},
}};

const std::array<std::string_view, kRawBlockKinds> kRawBlockTags = {
    "repeat", "when", "dialog", "tour", "anchor", "progress", "canvas", "timeline", "sandbox", "slider",
    "color", "split", "tree", "folder", "markdown", "html_view", "chat", "web_view", "explorer", "stack",
    "tabs", "toolbar", "section", "list", "table", "properties", "feed", "text", "input", "textarea",
    "select", "toggle", "notice", "button", "code", "image", "media", "metrics", "button_grid", "chart",
    "map", "file_tree", "markdown_editor", "markdown_view", "code_editor", "code_view", "agent_chat", "keypad",
};

const std::array<std::string_view, kRawBlockKinds> kRawBlockKindNames = {
    "Repeat", "When", "Dialog", "Tour", "Anchor", "Progress", "Canvas", "Timeline", "Sandbox", "Slider",
    "Color", "Split", "Tree", "Folder", "Markdown", "HtmlView", "Chat", "WebView", "Explorer", "Stack",
    "Tabs", "Toolbar", "Section", "List", "Table", "Properties", "Feed", "Text", "Input", "Textarea",
    "Select", "Toggle", "Notice", "Button", "Code", "Image", "Media", "Metrics", "ButtonGrid", "Chart",
    "Map", "FileTree", "MarkdownEditor", "MarkdownView", "CodeEditor", "CodeView", "AgentChat", "Keypad",
};

namespace {

// Current kinds of index 29 and above sit one place lower than their read kinds
// (the read kind 29 is the older textarea).
std::size_t raw_index_of_block_index(std::size_t i) { return i < 29 ? i : i + 1; }

template <class T>
Block carry(T&& kind) {
  return Block(std::in_place_type<std::decay_t<T>>, std::forward<T>(kind));
}

// The set-state form of an action slot.
template <class A = Actions>
A set_state_actions(SetState target) {
  A a;
  if constexpr (requires { a.value; }) {
    a.value.template emplace<SetState>(std::move(target));
  } else {
    a.template emplace<SetState>(std::move(target));
  }
  return a;
}

struct Fold {
  Block operator()(RawChatBlock&& raw) const {
    ChatBlock chat;
    chat.loading = std::move(raw.loading);
    chat.client = std::move(raw.client);
    if (raw.footer) chat.footer = boxed_block_from_raw(std::move(*raw.footer));
    if (raw.input_header) chat.input_header = boxed_block_from_raw(std::move(*raw.input_header));
    return carry(std::move(chat));
  }
  Block operator()(TextareaBlock&& raw) const {
    InputBlock input;
    input.value = std::move(raw.value);
    input.on_change = std::move(raw.on_change);
    input.label = std::move(raw.label);
    input.kind = raw.kind;
    input.rows = raw.rows;
    input.placeholder = std::move(raw.placeholder);
    input.on_submit = std::move(raw.on_submit);
    input.multiline = true;
    input.label_position = LabelPosition::Inline;
    return carry(std::move(input));
  }
  Block operator()(FileTreeBlock&& raw) const {
    TreeBlock tree;
    tree.root = std::move(raw.root);
    tree.extensions = std::move(raw.extensions);
    tree.selected = std::move(raw.selected);
    tree.on_select = set_state_actions(std::move(raw.on_select));
    return carry(std::move(tree));
  }
  Block operator()(MarkdownEditorBlock&& raw) const {
    MarkdownBlock md;
    md.file = std::move(raw.file);
    md.document = std::move(raw.document);
    md.read_only = false;
    return carry(std::move(md));
  }
  Block operator()(MarkdownViewBlock&& raw) const {
    MarkdownBlock md;
    md.file = std::move(raw.file);
    md.document = std::move(raw.document);
    md.value = std::move(raw.value);
    md.read_only = true;
    return carry(std::move(md));
  }
  Block operator()(CodeEditorBlock&& raw) const {
    CodeBlock code;
    code.file = std::move(raw.file);
    code.language = raw.language;
    code.wrap = raw.wrap;
    code.read_only = false;
    code.follow = false;
    return carry(std::move(code));
  }
  Block operator()(CodeViewBlock&& raw) const {
    CodeBlock code;
    code.value = std::move(raw.value);
    code.file = std::move(raw.file);
    code.language = raw.language;
    code.follow = raw.follow;
    code.wrap = raw.wrap;
    code.read_only = true;
    return carry(std::move(code));
  }
  Block operator()(AgentChatBlock&&) const { return carry(ChatBlock{}); }
  Block operator()(KeypadBlock&& raw) const {
    ButtonGridBlock grid;
    grid.columns = raw.columns;
    grid.buttons = std::move(raw.buttons);
    grid.on_press = std::move(raw.on_press);
    return carry(std::move(grid));
  }
  template <class T>
  Block operator()(T&& current) const {
    return carry(std::move(current));
  }
};

}  // namespace

Binding ButtonBlock::default_button_variant() { return Binding(json::Value("default")); }

Block block_from_raw_block(RawBlock&& raw) { return std::visit(Fold{}, static_cast<RawBlockVariant&&>(raw)); }

Box<Block> boxed_block_from_raw(Box<RawBlock> raw) {
  return Box<Block>(block_from_raw_block(std::move(*raw)));
}

std::string_view block_type_name(const Block& block) {
  return kRawBlockTags[raw_index_of_block_index(block.index())];
}

}  // namespace qv::def
