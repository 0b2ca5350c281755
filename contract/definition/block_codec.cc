#include "contract/definition/block.h"

#include <new>

#include "contract/definition/box_codec.h"

namespace qv::def {

namespace {

// Optional fields may be left out at the end of the positional form; null means none.
constexpr codec::FieldOpts kOpt{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfNone};
// Optional fields whose null is a value (a literal null binding); only an absent key gives none.
constexpr codec::FieldOpts kOptNullKept{
    .presence = codec::Presence::Defaulted, .omit = codec::Omit::IfNone, .null_is_value = true};
// Fields that take their initial value when absent; null goes to the value's reader.
constexpr codec::FieldOpts kDefault{.presence = codec::Presence::Defaulted};
// Lists that take the empty list when absent and are left out of the written form when empty.
constexpr codec::FieldOpts kDefaultOmitEmpty{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfEmpty};

// A block read anywhere is read in its read form and converted at once.
bool read_block(codec::Source& src, void* obj) {
  RawBlock raw;
  if (!codec::read(src, raw)) return false;
  // The converted block is made in its place rather than moved there.
  Block& out = *static_cast<Block*>(obj);
  out.~Block();
  try {
    new (&out) Block(block_from_raw_block(std::move(raw)));
  } catch (...) {
    new (&out) Block();  // the slot holds a block again before the failure goes on
    throw;
  }
  return true;
}

}  // namespace

const codec::TypeDesc& qv_describe(const RepeatBlock*) {
  static const codec::TypeDesc d = codec::Record<RepeatBlock>::variant_of("RawBlock", "Repeat")
      .field<&RepeatBlock::items>("items")
      .field<&RepeatBlock::key>("key")
      .field<&RepeatBlock::gap>("gap", kOpt)
      .field<&RepeatBlock::layout>("layout", kDefault)
      .field<&RepeatBlock::grid>("grid", kOpt)
      .field<&RepeatBlock::virtual_>("virtual", kDefault)
      .field<&RepeatBlock::follow_key>("follow_key", kOpt)
      .field<&RepeatBlock::follow_pause_ms>("follow_pause_ms", kOpt)
      .field<&RepeatBlock::template_>("template")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const WhenBlock*) {
  static const codec::TypeDesc d = codec::Record<WhenBlock>::variant_of("RawBlock", "When")
      .field<&WhenBlock::value>("value", kOptNullKept)
      .field<&WhenBlock::min_width>("min_width", kOpt)
      .field<&WhenBlock::max_width>("max_width", kOpt)
      .field<&WhenBlock::width_scope>("width_scope", kOpt)
      .field<&WhenBlock::child>("child")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const DialogBlock*) {
  static const codec::TypeDesc d = codec::Record<DialogBlock>::variant_of("RawBlock", "Dialog")
      .field<&DialogBlock::open>("open")
      .field<&DialogBlock::title>("title")
      .field<&DialogBlock::close_label>("close_label", kOpt)
      .field<&DialogBlock::cancel_label>("cancel_label", kOpt)
      .field<&DialogBlock::on_confirm>("on_confirm", kOpt)
      .field<&DialogBlock::confirm_disabled>("confirm_disabled", kOpt)
      .field<&DialogBlock::danger>("danger", kDefault)
      .field<&DialogBlock::child>("child")
      .field<&DialogBlock::on_close>("on_close")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TourBlock*) {
  static const codec::TypeDesc d = codec::Record<TourBlock>::variant_of("RawBlock", "Tour")
      .field<&TourBlock::open>("open")
      .field<&TourBlock::step>("step")
      .field<&TourBlock::steps>("steps")
      .field<&TourBlock::labels>("labels", kOpt)
      .field<&TourBlock::on_step>("on_step")
      .field<&TourBlock::on_close>("on_close")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AnchorBlock*) {
  static const codec::TypeDesc d = codec::Record<AnchorBlock>::variant_of("RawBlock", "Anchor")
      .field<&AnchorBlock::id>("id")
      .field<&AnchorBlock::child>("child")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProgressBlock*) {
  static const codec::TypeDesc d = codec::Record<ProgressBlock>::variant_of("RawBlock", "Progress")
      .field<&ProgressBlock::value>("value")
      .field<&ProgressBlock::max>("max")
      .field<&ProgressBlock::label>("label", kOpt)
      .field<&ProgressBlock::label_position>("label_position", kOpt)
      .field<&ProgressBlock::segments>("segments", kOpt)
      .field<&ProgressBlock::marker>("marker", kOpt)
      .field<&ProgressBlock::warning_at>("warning_at", kOpt)
      .field<&ProgressBlock::danger_at>("danger_at", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const CanvasBlock*) {
  static const codec::TypeDesc d = codec::Record<CanvasBlock>::variant_of("RawBlock", "Canvas")
      .field<&CanvasBlock::surface>("surface")
      .field<&CanvasBlock::loading>("loading", kOpt)
      .field<&CanvasBlock::aspect_ratio>("aspect_ratio", kOpt)
      .field<&CanvasBlock::fit>("fit", kDefault)
      .field<&CanvasBlock::description>("description", kOpt)
      .field<&CanvasBlock::on_pointer>("on_pointer", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TimelineBlock*) {
  static const codec::TypeDesc d = codec::Record<TimelineBlock>::variant_of("RawBlock", "Timeline")
      .field<&TimelineBlock::scale>("scale", kOpt)
      .field<&TimelineBlock::lanes>("lanes", kOpt)
      .field<&TimelineBlock::today>("today", kOpt)
      .field<&TimelineBlock::off_days>("off_days", kOpt)
      .field<&TimelineBlock::viewport>("viewport", kOpt)
      .field<&TimelineBlock::on_viewport>("on_viewport", kOpt)
      .field<&TimelineBlock::controls>("controls", kOpt)
      .field<&TimelineBlock::duration>("duration", kOpt)
      .field<&TimelineBlock::position>("position", kOpt)
      .field<&TimelineBlock::tracks>("tracks")
      .field<&TimelineBlock::markers>("markers", kOpt)
      .field<&TimelineBlock::ticks>("ticks", kOpt)
      .field<&TimelineBlock::selection>("selection", kOpt)
      .field<&TimelineBlock::snap>("snap", kOpt)
      .field<&TimelineBlock::read_only>("read_only", kDefault)
      .field<&TimelineBlock::on_seek>("on_seek", kOpt)
      .field<&TimelineBlock::on_select>("on_select", kOpt)
      .field<&TimelineBlock::on_edit>("on_edit", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SandboxBlock*) {
  static const codec::TypeDesc d = codec::Record<SandboxBlock>::variant_of("RawBlock", "Sandbox")
      .field<&SandboxBlock::asset>("asset", kOpt)
      .field<&SandboxBlock::file>("file", kOpt)
      .field<&SandboxBlock::document>("document", kOpt)
      .field<&SandboxBlock::value>("value", kOpt)
      .field<&SandboxBlock::title>("title", kOpt)
      .field<&SandboxBlock::height>("height", {.presence = codec::Presence::Defaulted, .aliases = {"min_height"}, .omit = codec::Omit::IfNone})
      .field<&SandboxBlock::state_keys>("state_keys", kDefaultOmitEmpty)
      .field<&SandboxBlock::storage_entries>("storage_entries", kDefaultOmitEmpty)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SliderBlock*) {
  static const codec::TypeDesc d = codec::Record<SliderBlock>::variant_of("RawBlock", "Slider")
      .field<&SliderBlock::value>("value")
      .field<&SliderBlock::on_change>("on_change")
      .field<&SliderBlock::label>("label", kOpt)
      .field<&SliderBlock::label_position>("label_position", kDefault)
      .field<&SliderBlock::show_value>("show_value", kDefault)
      .field<&SliderBlock::min>("min")
      .field<&SliderBlock::max>("max")
      .field<&SliderBlock::step>("step", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ColorBlock*) {
  static const codec::TypeDesc d = codec::Record<ColorBlock>::variant_of("RawBlock", "Color")
      .field<&ColorBlock::value>("value")
      .field<&ColorBlock::on_change>("on_change")
      .field<&ColorBlock::label>("label", kOpt)
      .field<&ColorBlock::label_position>("label_position", kDefault)
      .field<&ColorBlock::disabled>("disabled", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SplitBlock*) {
  static const codec::TypeDesc d = codec::Record<SplitBlock>::variant_of("RawBlock", "Split")
      .field<&SplitBlock::direction>("direction")
      .field<&SplitBlock::column_below>("column_below", kOpt)
      .field<&SplitBlock::sizes>("sizes", kOpt)
      .field<&SplitBlock::children>("children")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TreeBlock*) {
  static const codec::TypeDesc d = codec::Record<TreeBlock>::variant_of("RawBlock", "Tree")
      .field<&TreeBlock::items>("items", kOptNullKept)
      .field<&TreeBlock::root>("root", kOpt)
      .field<&TreeBlock::extensions>("extensions", kDefaultOmitEmpty)
      .field<&TreeBlock::by>("by", kDefault)
      .field<&TreeBlock::image_shape>("image_shape", kOpt)
      .field<&TreeBlock::selected>("selected", kOpt)
      .field<&TreeBlock::on_select>("on_select", kOpt)
      .field<&TreeBlock::on_check>("on_check", kOpt)
      .field<&TreeBlock::default_expanded>("default_expanded", kDefault)
      .field<&TreeBlock::item_menu>("item_menu", kOpt)
      .field<&TreeBlock::on_edit>("on_edit", kOpt)
      .field<&TreeBlock::on_edit_cancel>("on_edit_cancel", kOpt)
      .field<&TreeBlock::on_move>("on_move", kOpt)
      .field<&TreeBlock::empty_text>("empty_text", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const FolderBlock*) {
  static const codec::TypeDesc d = codec::Record<FolderBlock>::variant_of("RawBlock", "Folder")
      .field<&FolderBlock::root>("root")
      .field<&FolderBlock::header>("header", kDefault)
      .field<&FolderBlock::extensions>("extensions", kDefaultOmitEmpty)
      .field<&FolderBlock::selected>("selected", kOpt)
      .field<&FolderBlock::on_select>("on_select", kOpt)
      .field<&FolderBlock::read_only>("read_only", kDefault)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MarkdownBlock*) {
  static const codec::TypeDesc d = codec::Record<MarkdownBlock>::variant_of("RawBlock", "Markdown")
      .field<&MarkdownBlock::file>("file", kOpt)
      .field<&MarkdownBlock::document>("document", kOpt)
      .field<&MarkdownBlock::value>("value", kOpt)
      .field<&MarkdownBlock::read_only>("read_only", kDefault)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const HtmlViewBlock*) {
  static const codec::TypeDesc d = codec::Record<HtmlViewBlock>::variant_of("RawBlock", "HtmlView")
      .field<&HtmlViewBlock::document>("document", kOpt)
      .field<&HtmlViewBlock::file>("file", kOpt)
      .field<&HtmlViewBlock::value>("value", kOpt)
      .field<&HtmlViewBlock::selected_doc>("selected_doc", kOpt)
      .field<&HtmlViewBlock::on_select_doc>("on_select_doc", kOpt)
      .field<&HtmlViewBlock::selected_revision>("selected_revision", kOpt)
      .field<&HtmlViewBlock::on_select_revision>("on_select_revision", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ChatBlock*) {
  static const codec::TypeDesc d = codec::Record<ChatBlock>::variant_of("RawBlock", "Chat")
      .field<&ChatBlock::loading>("loading", kOpt)
      .field<&ChatBlock::client>("client", kOpt)
      .field<&ChatBlock::footer>("footer", kOpt)
      .field<&ChatBlock::input_header>("input_header", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RawChatBlock*) {
  static const codec::TypeDesc d = codec::Record<RawChatBlock>::variant_of("RawBlock", "Chat")
      .field<&RawChatBlock::loading>("loading", kOpt)
      .field<&RawChatBlock::client>("client", kOpt)
      .field<&RawChatBlock::footer>("footer", kOpt)
      .field<&RawChatBlock::input_header>("input_header", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const WebViewBlock*) {
  static const codec::TypeDesc d = codec::Record<WebViewBlock>::variant_of("RawBlock", "WebView")
      .field<&WebViewBlock::url>("url")
      .field<&WebViewBlock::on_navigate>("on_navigate", kOpt)
      .field<&WebViewBlock::address_bar>("address_bar", kDefault)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ExplorerBlock*) {
  static const codec::TypeDesc d = codec::Record<ExplorerBlock>::variant_of("RawBlock", "Explorer")
      .field<&ExplorerBlock::root>("root")
      .field<&ExplorerBlock::folder>("folder", kOpt)
      .field<&ExplorerBlock::on_folder>("on_folder", kOpt)
      .field<&ExplorerBlock::view>("view", kOpt)
      .field<&ExplorerBlock::on_view>("on_view", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const StackBlock*) {
  static const codec::TypeDesc d = codec::Record<StackBlock>::variant_of("RawBlock", "Stack")
      .field<&StackBlock::direction>("direction")
      .field<&StackBlock::scroll_reset>("scroll_reset", kOpt)
      .field<&StackBlock::gap>("gap", kDefault)
      .field<&StackBlock::fill>("fill", kOpt)
      .field<&StackBlock::wrap>("wrap", kOpt)
      .field<&StackBlock::place>("place", kOpt)
      .field<&StackBlock::align>("align", kOpt)
      .field<&StackBlock::children>("children")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TabsBlock*) {
  static const codec::TypeDesc d = codec::Record<TabsBlock>::variant_of("RawBlock", "Tabs")
      .field<&TabsBlock::tabs>("tabs")
      .field<&TabsBlock::header>("header", kDefault)
      .field<&TabsBlock::keep_mounted>("keep_mounted", kDefault)
      .field<&TabsBlock::collapsible>("collapsible", kDefault)
      .field<&TabsBlock::selected>("selected", kOpt)
      .field<&TabsBlock::on_change>("on_change", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ToolbarBlock*) {
  static const codec::TypeDesc d = codec::Record<ToolbarBlock>::variant_of("RawBlock", "Toolbar")
      .field<&ToolbarBlock::start>("start")
      .field<&ToolbarBlock::end>("end", kDefaultOmitEmpty)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SectionBlock*) {
  static const codec::TypeDesc d = codec::Record<SectionBlock>::variant_of("RawBlock", "Section")
      .field<&SectionBlock::title>("title")
      .field<&SectionBlock::meta>("meta", kOpt)
      .field<&SectionBlock::collapsible>("collapsible", kDefault)
      .field<&SectionBlock::collapsed>("collapsed", kDefault)
      .field<&SectionBlock::actions>("actions", kOpt)
      .field<&SectionBlock::menu>("menu", kOpt)
      .field<&SectionBlock::editing>("editing", kOpt)
      .field<&SectionBlock::on_edit>("on_edit", kOpt)
      .field<&SectionBlock::on_edit_cancel>("on_edit_cancel", kOpt)
      .field<&SectionBlock::on_move>("on_move", kOpt)
      .field<&SectionBlock::child>("child")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ListBlock*) {
  static const codec::TypeDesc d = codec::Record<ListBlock>::variant_of("RawBlock", "List")
      .field<&ListBlock::items>("items")
      .field<&ListBlock::layout>("layout", kDefault)
      .field<&ListBlock::item_width>("item_width", kOpt)
      .field<&ListBlock::image_shape>("image_shape", kOpt)
      .field<&ListBlock::grouped>("grouped", kDefault)
      .field<&ListBlock::select_on_focus>("select_on_focus", kDefault)
      .field<&ListBlock::selection>("selection", kDefault)
      .field<&ListBlock::current>("current", kOpt)
      .field<&ListBlock::selected>("selected", kOpt)
      .field<&ListBlock::disabled>("disabled", kOpt)
      .field<&ListBlock::on_select>("on_select", kOpt)
      .field<&ListBlock::on_activate>("on_activate", kOpt)
      .field<&ListBlock::on_remove>("on_remove", kOpt)
      .field<&ListBlock::group_actions>("group_actions", kOpt)
      .field<&ListBlock::item_menu>("item_menu", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TableBlock*) {
  static const codec::TypeDesc d = codec::Record<TableBlock>::variant_of("RawBlock", "Table")
      .field<&TableBlock::rows>("rows")
      .field<&TableBlock::columns>("columns")
      .field<&TableBlock::selection>("selection", kDefault)
      .field<&TableBlock::row_header>("row_header", kOpt)
      .field<&TableBlock::sort>("sort", kOpt)
      .field<&TableBlock::selected>("selected", kOpt)
      .field<&TableBlock::on_select>("on_select", kOpt)
      .field<&TableBlock::item_menu>("item_menu", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const PropertiesBlock*) {
  static const codec::TypeDesc d = codec::Record<PropertiesBlock>::variant_of("RawBlock", "Properties")
      .field<&PropertiesBlock::fields>("fields")
      .field<&PropertiesBlock::layout>("layout", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const FeedBlock*) {
  static const codec::TypeDesc d = codec::Record<FeedBlock>::variant_of("RawBlock", "Feed")
      .field<&FeedBlock::entries>("entries")
      .field<&FeedBlock::grouped>("grouped", kDefault)
      .field<&FeedBlock::format>("format", kDefault)
      .field<&FeedBlock::follow>("follow", kDefault)
      .field<&FeedBlock::columns>("columns", kDefault)
      .field<&FeedBlock::copy>("copy", kDefault)
      .field<&FeedBlock::collapsible>("collapsible", kDefault)
      .field<&FeedBlock::selected>("selected", kOpt)
      .field<&FeedBlock::on_select>("on_select", kOpt)
      .field<&FeedBlock::item_menu>("item_menu", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TextBlock*) {
  static const codec::TypeDesc d = codec::Record<TextBlock>::variant_of("RawBlock", "Text")
      .field<&TextBlock::on_click>("on_click", kOpt)
      .field<&TextBlock::on_double_click>("on_double_click", kOpt)
      .field<&TextBlock::value>("value")
      .field<&TextBlock::format>("format", kDefault)
      .field<&TextBlock::style>("style", kDefault)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const InputBlock*) {
  static const codec::TypeDesc d = codec::Record<InputBlock>::variant_of("RawBlock", "Input")
      .field<&InputBlock::spin>("spin", kOpt)
      .field<&InputBlock::options>("options", kOpt)
      .field<&InputBlock::options_only>("options_only", kOpt)
      .field<&InputBlock::read_only>("read_only", kOpt)
      .field<&InputBlock::disabled>("disabled", kOpt)
      .field<&InputBlock::min>("min", kOpt)
      .field<&InputBlock::max>("max", kOpt)
      .field<&InputBlock::step>("step", kOpt)
      .field<&InputBlock::format>("format", kOpt)
      .field<&InputBlock::commit>("commit", kOpt)
      .field<&InputBlock::focus>("focus", kOpt)
      .field<&InputBlock::on_cancel>("on_cancel", kOpt)
      .field<&InputBlock::value>("value")
      .field<&InputBlock::on_change>("on_change")
      .field<&InputBlock::label>("label", kOpt)
      .field<&InputBlock::label_position>("label_position", kDefault)
      .field<&InputBlock::kind>("kind", kDefault)
      .field<&InputBlock::multiline>("multiline", kDefault)
      .field<&InputBlock::rows>("rows", kOpt)
      .field<&InputBlock::max_rows>("max_rows", kOpt)
      .field<&InputBlock::columns>("columns", kOpt)
      .field<&InputBlock::placeholder>("placeholder", kOpt)
      .field<&InputBlock::on_submit>("on_submit", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TextareaBlock*) {
  static const codec::TypeDesc d = codec::Record<TextareaBlock>::variant_of("RawBlock", "Textarea")
      .field<&TextareaBlock::value>("value")
      .field<&TextareaBlock::on_change>("on_change")
      .field<&TextareaBlock::label>("label", kOpt)
      .field<&TextareaBlock::kind>("kind", kDefault)
      .field<&TextareaBlock::rows>("rows", kOpt)
      .field<&TextareaBlock::placeholder>("placeholder", kOpt)
      .field<&TextareaBlock::on_submit>("on_submit", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SelectBlock*) {
  static const codec::TypeDesc d = codec::Record<SelectBlock>::variant_of("RawBlock", "Select")
      .field<&SelectBlock::value>("value")
      .field<&SelectBlock::on_change>("on_change")
      .field<&SelectBlock::options>("options")
      .field<&SelectBlock::label>("label", kOpt)
      .field<&SelectBlock::label_position>("label_position", kDefault)
      .field<&SelectBlock::style>("style", kDefault)
      .field<&SelectBlock::placeholder>("placeholder", kOpt)
      .field<&SelectBlock::disabled>("disabled", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ToggleBlock*) {
  static const codec::TypeDesc d = codec::Record<ToggleBlock>::variant_of("RawBlock", "Toggle")
      .field<&ToggleBlock::value>("value")
      .field<&ToggleBlock::on_change>("on_change")
      .field<&ToggleBlock::label>("label")
      .field<&ToggleBlock::disabled>("disabled", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const NoticeBlock*) {
  static const codec::TypeDesc d = codec::Record<NoticeBlock>::variant_of("RawBlock", "Notice")
      .field<&NoticeBlock::message>("message")
      .field<&NoticeBlock::error_id>("error_id", kOpt)
      .field<&NoticeBlock::kind>("kind", kDefault)
      .field<&NoticeBlock::actions>("actions", kDefault)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ButtonBlock*) {
  static const codec::TypeDesc d = codec::Record<ButtonBlock>::variant_of("RawBlock", "Button")
      .field<&ButtonBlock::pressed>("pressed", kOpt)
      .field<&ButtonBlock::label>("label")
      .field<&ButtonBlock::description>("description", kOpt)
      .field<&ButtonBlock::icon>("icon", kOpt)
      .field<&ButtonBlock::icon_only>("icon_only", kDefault)
      .field<&ButtonBlock::variant>("variant", kDefault)
      .field<&ButtonBlock::on_click>("on_click")
      .field<&ButtonBlock::confirm>("confirm", kOpt)
      .field<&ButtonBlock::disabled>("disabled", kOpt)
      .field<&ButtonBlock::preview>("preview", kOpt)
      .field<&ButtonBlock::prefix>("prefix", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const CodeBlock*) {
  static const codec::TypeDesc d = codec::Record<CodeBlock>::variant_of("RawBlock", "Code")
      .field<&CodeBlock::value>("value", kOpt)
      .field<&CodeBlock::file>("file", kOpt)
      .field<&CodeBlock::language>("language", kOpt)
      .field<&CodeBlock::read_only>("read_only", kDefault)
      .field<&CodeBlock::follow>("follow", kDefault)
      .field<&CodeBlock::wrap>("wrap", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ImageBlock*) {
  static const codec::TypeDesc d = codec::Record<ImageBlock>::variant_of("RawBlock", "Image")
      .field<&ImageBlock::src>("src")
      .field<&ImageBlock::fit>("fit", kDefault)
      .field<&ImageBlock::zoom>("zoom", kDefault)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaBlock*) {
  static const codec::TypeDesc d = codec::Record<MediaBlock>::variant_of("RawBlock", "Media")
      .field<&MediaBlock::src>("src")
      .field<&MediaBlock::kind>("kind", kOpt)
      .field<&MediaBlock::autoplay>("autoplay", kDefault)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MetricsBlock*) {
  static const codec::TypeDesc d = codec::Record<MetricsBlock>::variant_of("RawBlock", "Metrics")
      .field<&MetricsBlock::items>("items")
      .field<&MetricsBlock::columns>("columns", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ButtonGridBlock*) {
  static const codec::TypeDesc d = codec::Record<ButtonGridBlock>::variant_of("RawBlock", "ButtonGrid")
      .field<&ButtonGridBlock::columns>("columns")
      .field<&ButtonGridBlock::buttons>("buttons")
      .field<&ButtonGridBlock::on_press>("on_press")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ChartBlock*) {
  static const codec::TypeDesc d = codec::Record<ChartBlock>::variant_of("RawBlock", "Chart")
      .field<&ChartBlock::kind>("kind", kDefault)
      .field<&ChartBlock::series>("series")
      .field<&ChartBlock::y_unit>("y_unit", kOpt)
      .field<&ChartBlock::height>("height", kDefault)
      .field<&ChartBlock::stacked>("stacked", kDefault)
      .field<&ChartBlock::number_format>("number_format", kOpt)
      .field<&ChartBlock::selected>("selected", kOpt)
      .field<&ChartBlock::on_select>("on_select", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MapBlock*) {
  static const codec::TypeDesc d = codec::Record<MapBlock>::variant_of("RawBlock", "Map")
      .field<&MapBlock::points>("points", {.presence = codec::Presence::Required, .aliases = {"markers"}})
      .field<&MapBlock::selected>("selected", kOpt)
      .field<&MapBlock::on_select>("on_select", kOpt)
      .field<&MapBlock::height>("height", kDefault)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const FileTreeBlock*) {
  static const codec::TypeDesc d = codec::Record<FileTreeBlock>::variant_of("RawBlock", "FileTree")
      .field<&FileTreeBlock::root>("root")
      .field<&FileTreeBlock::extensions>("extensions", kDefaultOmitEmpty)
      .field<&FileTreeBlock::selected>("selected")
      .field<&FileTreeBlock::on_select>("on_select")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MarkdownEditorBlock*) {
  static const codec::TypeDesc d = codec::Record<MarkdownEditorBlock>::variant_of("RawBlock", "MarkdownEditor")
      .field<&MarkdownEditorBlock::file>("file", kOpt)
      .field<&MarkdownEditorBlock::document>("document", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MarkdownViewBlock*) {
  static const codec::TypeDesc d = codec::Record<MarkdownViewBlock>::variant_of("RawBlock", "MarkdownView")
      .field<&MarkdownViewBlock::file>("file", kOpt)
      .field<&MarkdownViewBlock::document>("document", kOpt)
      .field<&MarkdownViewBlock::value>("value", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const CodeEditorBlock*) {
  static const codec::TypeDesc d = codec::Record<CodeEditorBlock>::variant_of("RawBlock", "CodeEditor")
      .field<&CodeEditorBlock::file>("file")
      .field<&CodeEditorBlock::language>("language", kOpt)
      .field<&CodeEditorBlock::wrap>("wrap", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const CodeViewBlock*) {
  static const codec::TypeDesc d = codec::Record<CodeViewBlock>::variant_of("RawBlock", "CodeView")
      .field<&CodeViewBlock::value>("value", kOpt)
      .field<&CodeViewBlock::file>("file", kOpt)
      .field<&CodeViewBlock::language>("language", kOpt)
      .field<&CodeViewBlock::follow>("follow", kDefault)
      .field<&CodeViewBlock::wrap>("wrap", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AgentChatBlock*) {
  static const codec::TypeDesc d = codec::Record<AgentChatBlock>::variant_of("RawBlock", "AgentChat")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const KeypadBlock*) {
  static const codec::TypeDesc d = codec::Record<KeypadBlock>::variant_of("RawBlock", "Keypad")
      .field<&KeypadBlock::columns>("columns")
      .field<&KeypadBlock::buttons>("buttons")
      .field<&KeypadBlock::on_press>("on_press")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RawBlock*) {
  static const codec::TypeDesc d = codec::Union<RawBlock>("RawBlock")
      .internally_tagged("type")
      .doc("A UI block as read: 48 kinds, older kinds and second names included. Its schema name is Block.")
      .variant<0>("repeat")
      .variant<1>("when")
      .variant<2>("dialog")
      .variant<3>("tour")
      .variant<4>("anchor")
      .variant<5>("progress")
      .variant<6>("canvas")
      .variant<7>("timeline")
      .variant<8>({"sandbox", {"interactive_html"}})
      .variant<9>("slider")
      .variant<10>("color")
      .variant<11>("split")
      .variant<12>("tree")
      .variant<13>("folder")
      .variant<14>("markdown")
      .variant<15>("html_view")
      .variant<16>("chat")
      .variant<17>("web_view")
      .variant<18>("explorer")
      .variant<19>("stack")
      .variant<20>("tabs")
      .variant<21>("toolbar")
      .variant<22>("section")
      .variant<23>("list")
      .variant<24>("table")
      .variant<25>("properties")
      .variant<26>({"feed", {"thread"}})
      .variant<27>("text")
      .variant<28>("input")
      .variant<29>("textarea")
      .variant<30>("select")
      .variant<31>("toggle")
      .variant<32>("notice")
      .variant<33>("button")
      .variant<34>("code")
      .variant<35>("image")
      .variant<36>("media")
      .variant<37>("metrics")
      .variant<38>("button_grid")
      .variant<39>("chart")
      .variant<40>("map")
      .variant<41>("file_tree")
      .variant<42>("markdown_editor")
      .variant<43>("markdown_view")
      .variant<44>("code_editor")
      .variant<45>("code_view")
      .variant<46>("agent_chat")
      .variant<47>("keypad")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const Block*) {
  static const codec::TypeDesc d = codec::Union<Block>("Block")
      .internally_tagged("type")
      .doc("A UI block: one of the 40 current kinds, tagged by \"type\".")
      .variant<0>("repeat")
      .variant<1>("when")
      .variant<2>("dialog")
      .variant<3>("tour")
      .variant<4>("anchor")
      .variant<5>("progress")
      .variant<6>("canvas")
      .variant<7>("timeline")
      .variant<8>("sandbox")
      .variant<9>("slider")
      .variant<10>("color")
      .variant<11>("split")
      .variant<12>("tree")
      .variant<13>("folder")
      .variant<14>("markdown")
      .variant<15>("html_view")
      .variant<16>("chat")
      .variant<17>("web_view")
      .variant<18>("explorer")
      .variant<19>("stack")
      .variant<20>("tabs")
      .variant<21>("toolbar")
      .variant<22>("section")
      .variant<23>("list")
      .variant<24>("table")
      .variant<25>("properties")
      .variant<26>("feed")
      .variant<27>("text")
      .variant<28>("input")
      .variant<29>("select")
      .variant<30>("toggle")
      .variant<31>("notice")
      .variant<32>("button")
      .variant<33>("code")
      .variant<34>("image")
      .variant<35>("media")
      .variant<36>("metrics")
      .variant<37>("button_grid")
      .variant<38>("chart")
      .variant<39>("map")
      .reader(&read_block)
      .build();
  return d;
}

}  // namespace qv::def
