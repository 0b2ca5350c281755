#include "contract/definition/block_enums.h"

namespace qv::def {

const codec::TypeDesc& qv_describe(const Gap*) {
  static const codec::TypeDesc d = codec::Enumeration<Gap>("Gap", {"none", "small", "medium", "large"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const RepeatLayout*) {
  static const codec::TypeDesc d = codec::Enumeration<RepeatLayout>("RepeatLayout", {"row", "column", "grid"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const SplitDirection*) {
  static const codec::TypeDesc d = codec::Enumeration<SplitDirection>("SplitDirection", {"row", "column"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const StackPlace*) {
  static const codec::TypeDesc d = codec::Enumeration<StackPlace>("StackPlace", {"center"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const StackAlign*) {
  static const codec::TypeDesc d = codec::Enumeration<StackAlign>("StackAlign", {"start", "center", "end", "baseline"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const WhenWidthScope*) {
  static const codec::TypeDesc d = codec::Enumeration<WhenWidthScope>("WhenWidthScope", {"container"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const LabelPosition*) {
  static const codec::TypeDesc d = codec::Enumeration<LabelPosition>("LabelPosition", {"inline", "top", "hidden"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const CanvasFit*) {
  static const codec::TypeDesc d = codec::Enumeration<CanvasFit>("CanvasFit", {"contain", "cover"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TimelineScale*) {
  static const codec::TypeDesc d = codec::Enumeration<TimelineScale>("TimelineScale", {"seconds", "dates"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TimelineLanes*) {
  static const codec::TypeDesc d = codec::Enumeration<TimelineLanes>("TimelineLanes", {"single", "pack", "each"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TreeBy*) {
  static const codec::TypeDesc d = codec::Enumeration<TreeBy>("TreeBy", {"children", "path"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ImageShape*) {
  static const codec::TypeDesc d = codec::Enumeration<ImageShape>("ImageShape", {"square", "circle"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ListLayout*) {
  static const codec::TypeDesc d = codec::Enumeration<ListLayout>("ListLayout", {"rows", "grid", "icons"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ListSelection*) {
  static const codec::TypeDesc d = codec::Enumeration<ListSelection>("ListSelection", {"single", "multiple"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TableSelection*) {
  static const codec::TypeDesc d = codec::Enumeration<TableSelection>("TableSelection", {"row", "cell"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const PropertiesLayout*) {
  static const codec::TypeDesc d = codec::Enumeration<PropertiesLayout>("PropertiesLayout", {"rows"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TextFormat*) {
  static const codec::TypeDesc d = codec::Enumeration<TextFormat>("TextFormat", {"plain", "markdown"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const DisplayTextFormat*) {
  static const codec::TypeDesc d = codec::Enumeration<DisplayTextFormat>("DisplayTextFormat", {"plain", "markdown", "time"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TextStyle*) {
  static const codec::TypeDesc d = codec::Enumeration<TextStyle>("TextStyle", {"body", "title", "meta"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const InputCommit*) {
  static const codec::TypeDesc d = codec::Enumeration<InputCommit>("InputCommit", {"debounce", "blur", "submit"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const InputKind*) {
  static const codec::TypeDesc d = codec::Enumeration<InputKind>("InputKind", {"text", "search", "number", "date", "time"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const SelectStyle*) {
  static const codec::TypeDesc d = codec::Enumeration<SelectStyle>("SelectStyle", {"dropdown", "segmented"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const NoticeKind*) {
  static const codec::TypeDesc d = codec::Enumeration<NoticeKind>("NoticeKind", {"info", "error", "loading"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const CodeLanguage*) {
  static const codec::TypeDesc d = codec::Enumeration<CodeLanguage>("CodeLanguage", {"plain", "json", "yaml", "toml", "javascript", "typescript", "python", "rust", "css", "html", "sql", "shell", "xml", "markdown"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ImageFit*) {
  static const codec::TypeDesc d = codec::Enumeration<ImageFit>("ImageFit", {"contain", "cover"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaKind*) {
  static const codec::TypeDesc d = codec::Enumeration<MediaKind>("MediaKind", {"audio", "video"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ChartKind*) {
  static const codec::TypeDesc d = codec::Enumeration<ChartKind>("ChartKind", {"line", "bar", "area", "candlestick"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ChartHeight*) {
  static const codec::TypeDesc d = codec::Enumeration<ChartHeight>("ChartHeight", {"compact", "medium", "tall"}).build();
  return d;
}

}  // namespace qv::def
