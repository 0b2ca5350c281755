// The enumerations of the definition types: their names and order, and how a value is read
// from buffered content (the way block fields hand them over) and written back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/block_enums.h"
#include "contract/definition/enums.h"
#include "contract/definition/input_format.h"
#include "contract/definition/number_format.h"
#include "contract/definition/permission.h"
#include "contract/definition/property_field.h"
#include "contract/definition/repeat_grid.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

using testing::from_content;

// One enumeration: the names it is declared with, and what the codec makes of each ordinal.
struct EnumRow {
  std::string type;
  std::string expected;  // the names in order, one per line
  std::string actual;    // per ordinal: its written text, and the ordinal each form of its name reads as
};

template <class E>
EnumRow row(const char* type, std::vector<std::string> names) {
  EnumRow r{type, "", ""};
  const auto& desc = qv_describe(static_cast<const E*>(nullptr));
  if (desc.variants.size() != names.size()) r.actual += "count " + std::to_string(desc.variants.size()) + "\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    r.expected += "\"" + names[i] + "\" " + std::to_string(i) + std::to_string(i) + std::to_string(i) + "\n";
    r.actual += codec::to_text(static_cast<E>(i)) + " ";
    for (const std::string& form : {"\"" + names[i] + "\"", "{\"" + names[i] + "\":null}", "{\"" + names[i] + "\":{}}"}) {
      E v{};
      auto c = codec::content_from_text(form);
      codec::ReadResult read = c ? codec::from_content(std::move(*c), v) : codec::ReadResult(Err(c.error()));
      if (read) {
        r.actual += std::to_string(static_cast<std::size_t>(v));
      } else {
        r.actual += "(" + form + ": " + read.error().message + ")";
      }
    }
    r.actual += "\n";
  }
  return r;
}

TEST(Enumerations, NamesInDeclarationOrderReadAndWritten) {
  const std::vector<EnumRow> rows = {
      row<FileAccess>("FileAccess", {"read", "readwrite"}),
      row<FilesScope>("FilesScope", {"folder", "pc"}),
      row<KnownFolder>("KnownFolder", {"desktop", "documents", "downloads", "pictures", "music", "videos"}),
      row<ShortcutModifier>("ShortcutModifier", {"shift", "alt", "ctrl", "meta", "primary"}),
      row<RepeatLayout>("RepeatLayout", {"row", "column", "grid"}),
      row<RepeatAuto>("RepeatAuto", {"auto"}),
      row<RepeatGridItemWidth>("RepeatGridItemWidth", {"small", "medium", "large"}),
      row<InputCommit>("InputCommit", {"debounce", "blur", "submit"}),
      row<InputFormatKind>("InputFormatKind", {"decimal"}),
      row<InputKind>("InputKind", {"text", "search", "number", "date", "time"}),
      row<TimelineScale>("TimelineScale", {"seconds", "dates"}),
      row<TimelineLanes>("TimelineLanes", {"single", "pack", "each"}),
      row<NoticeKind>("NoticeKind", {"info", "error", "loading"}),
      row<ListLayout>("ListLayout", {"rows", "grid", "icons"}),
      row<ImageShape>("ImageShape", {"square", "circle"}),
      row<ListSelection>("ListSelection", {"single", "multiple"}),
      row<TableSelection>("TableSelection", {"row", "cell"}),
      row<ColumnWidth>("ColumnWidth", {"narrow", "medium", "wide", "fill"}),
      row<CellFormat>("CellFormat", {"text", "number", "date", "badge", "delta", "sparkline", "content"}),
      row<ChartKind>("ChartKind", {"line", "bar", "area", "candlestick"}),
      row<ChartHeight>("ChartHeight", {"compact", "medium", "tall"}),
      row<NumberNotation>("NumberNotation", {"standard", "compact"}),
      row<NumberStyle>("NumberStyle", {"decimal", "currency", "percent"}),
      row<Gap>("Gap", {"none", "small", "medium", "large"}),
      row<StackPlace>("StackPlace", {"center"}),
      row<StackAlign>("StackAlign", {"start", "center", "end", "baseline"}),
      row<SplitDirection>("SplitDirection", {"row", "column"}),
      row<WhenWidthScope>("WhenWidthScope", {"container"}),
      row<SelectStyle>("SelectStyle", {"dropdown", "segmented"}),
      row<LabelPosition>("LabelPosition", {"inline", "top", "hidden"}),
      row<ButtonVariant>("ButtonVariant", {"default", "primary", "danger", "ghost", "chip", "row"}),
      row<ButtonGridVariant>("ButtonGridVariant", {"default", "primary", "danger", "ghost", "chip"}),
      row<CodeLanguage>("CodeLanguage", {"plain", "json", "yaml", "toml", "javascript", "typescript", "python", "rust", "css", "html", "sql", "shell", "xml", "markdown"}),
      row<ImageFit>("ImageFit", {"contain", "cover"}),
      row<CanvasFit>("CanvasFit", {"contain", "cover"}),
      row<MediaKind>("MediaKind", {"audio", "video"}),
      row<FieldFormat>("FieldFormat", {"text", "markdown", "badge", "date", "code", "swatches"}),
      row<PropertiesLayout>("PropertiesLayout", {"rows"}),
      row<TreeBy>("TreeBy", {"children", "path"}),
      row<TextFormat>("TextFormat", {"plain", "markdown"}),
      row<DisplayTextFormat>("DisplayTextFormat", {"plain", "markdown", "time"}),
      row<TextStyle>("TextStyle", {"body", "title", "meta"}),
      row<MetricTone>("MetricTone", {"default", "muted", "positive", "negative", "warning", "error"}),
      row<MetricAlign>("MetricAlign", {"start", "end"}),
      row<Tone>("Tone", {"neutral", "accent", "success", "warning", "danger"}),
      row<HttpMethod>("HttpMethod", {"GET", "POST", "PUT", "PATCH", "DELETE"}),
      row<SourceFormat>("SourceFormat", {"json", "text"}),
      row<StorageKind>("StorageKind", {"json", "md"}),
      row<StoragePresentation>("StoragePresentation", {"settings", "hidden"}),
      row<JsonValueType>("JsonValueType", {"object", "array", "string", "number", "integer", "boolean", "null"}),
      row<ConversationProtocol>("ConversationProtocol", {"conversation-v1"}),
      row<ClientRuntime>("ClientRuntime", {"javascript"}),
      row<ClientCapability>("ClientCapability", {"share", "keep_awake", "instructions", "context_capture", "receive_message"}),
      row<DeviceStorageScope>("DeviceStorageScope", {"app", "window"}),
      row<WorkerRuntime>("WorkerRuntime", {"python3"}),
  };
  EXPECT_EQ(rows.size(), 55u);
  for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected) << r.type;
}

struct Case {
  const char* json;
  const char* expected;
};

template <class T>
void check_content(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(from_content<T>(c.json), c.expected) << c.json;
}

TEST(Enumerations, FormsAndTextsFromBufferedContent) {
  check_content<ChartKind>({
      {R"("line")", R"(= "line")"},
      {R"({"candlestick":null})", R"(= "candlestick")"},
      {R"({"line":{}})", R"(= "line")"},
      {R"({"line":null,"bar":null})", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"pie":1})", "unknown variant `pie`, expected one of `line`, `bar`, `area`, `candlestick`"},
      {R"({"line":1})", "invalid type: integer `1`, expected unit"},
      {R"({"line":{"a":1}})", "invalid type: map, expected unit"},
      {R"({"line":[]})", "invalid type: sequence, expected unit"},
      {R"("Line")", "unknown variant `Line`, expected one of `line`, `bar`, `area`, `candlestick`"},
      {R"(" line")", "unknown variant ` line`, expected one of `line`, `bar`, `area`, `candlestick`"},
      {"null", "invalid type: null, expected string or map"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"1.5", "invalid type: floating point `1.5`, expected string or map"},
      {R"(["line"])", "invalid type: sequence, expected string or map"},
  });
  check_content<TableSelection>({{R"("x")", "unknown variant `x`, expected `row` or `cell`"}});
  check_content<Gap>({{R"("huge")", "unknown variant `huge`, expected one of `none`, `small`, `medium`, `large`"}});
  check_content<StackPlace>({{R"("middle")", "unknown variant `middle`, expected `center`"}});
  check_content<WhenWidthScope>({{R"("x")", "unknown variant `x`, expected `container`"}});
  check_content<PropertiesLayout>({{R"({"x":null})", "unknown variant `x`, expected `rows`"}});
  check_content<CodeLanguage>({
      {R"("markdown")", R"(= "markdown")"},
      {R"("md")", "unknown variant `md`, expected one of `plain`, `json`, `yaml`, `toml`, `javascript`, "
                  "`typescript`, `python`, `rust`, `css`, `html`, `sql`, `shell`, `xml`, `markdown`"},
  });
  check_content<HttpMethod>({
      {R"("PATCH")", R"(= "PATCH")"},
      {R"("patch")", "unknown variant `patch`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`"},
  });
  check_content<InputKind>({{R"(["text"])", "invalid type: sequence, expected string or map"}});
}

TEST(Enumerations, OptionalFieldsTakeNullAsNone) {
  check_content<std::optional<StackAlign>>({
      {"null", "= null"},
      {R"("center")", R"(= "center")"},
      {"{}", "invalid value: map, expected map with a single key"},
  });
  check_content<std::optional<Gap>>({
      {"null", "= null"},
      {R"("huge")", "unknown variant `huge`, expected one of `none`, `small`, `medium`, `large`"},
  });
  // Read directly, null is refused.
  check_content<Gap>({{"null", "invalid type: null, expected string or map"}});
}

TEST(Enumerations, SharedNamesAreOrdinalsOfTheirOwnType) {
  // "grid" is ordinal 1 of the list layout and 2 of the repeat layout; "medium" 1 of the chart
  // height and 2 of the gap. Each writes back its own name.
  ListLayout list{};
  RepeatLayout repeat{};
  ASSERT_TRUE(codec::from_value(json::parse(R"("grid")").value(), list));
  ASSERT_TRUE(codec::from_value(json::parse(R"("grid")").value(), repeat));
  EXPECT_EQ(static_cast<int>(list), 1);
  EXPECT_EQ(static_cast<int>(repeat), 2);
  EXPECT_EQ(codec::to_text(list), R"("grid")");
  EXPECT_EQ(codec::to_text(repeat), R"("grid")");
  ChartHeight height{};
  Gap gap{};
  ASSERT_TRUE(codec::from_value(json::parse(R"("medium")").value(), height));
  ASSERT_TRUE(codec::from_value(json::parse(R"("medium")").value(), gap));
  EXPECT_EQ(static_cast<int>(height), 1);
  EXPECT_EQ(static_cast<int>(gap), 2);
}

}  // namespace
}  // namespace qv::def
