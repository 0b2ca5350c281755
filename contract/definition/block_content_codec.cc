// Descriptions of the UI block kinds. Content and media: progress, canvas, timeline, sandbox, markdown, html view, chat, web view, text,
// notice, code, image, media, metrics, chart, map.

#include "contract/definition/block.h"
#include "contract/definition/block_field_opts.h"
#include "contract/definition/box_codec.h"

namespace qv::def {

using namespace block_fields;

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

const codec::TypeDesc& qv_describe(const NoticeBlock*) {
  static const codec::TypeDesc d = codec::Record<NoticeBlock>::variant_of("RawBlock", "Notice")
      .field<&NoticeBlock::message>("message")
      .field<&NoticeBlock::error_id>("error_id", kOpt)
      .field<&NoticeBlock::kind>("kind", kDefault)
      .field<&NoticeBlock::actions>("actions", kDefault)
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

}  // namespace qv::def
