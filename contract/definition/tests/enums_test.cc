// The enumerations of the definition types: their names and order, and how a value is read
// from buffered content (the way block fields hand them over) and written back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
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
  // Printed after a mismatch so the failure names its enumeration; it takes no part in the
  // comparison.
  std::string type;
  // Each line also carries the ordinal three times, once per accepted form, as in `"readwrite"
  // 111`.
  std::string expected;  // the names in order, one per line
  // Built to the same layout as expected, so the two strings are equal exactly when each text and
  // each ordinal agrees. Errors are spelled into it in place of a digit.
  std::string actual;    // per ordinal: its written text, and the ordinal each form of its name reads as
};

// What a row needs of its enumeration type: its description, the text written for an ordinal, and
// the ordinal buffered content reads as. Only these are made per type; the row is built by one
// function for all of them.
struct EnumOps {
  // Held by reference: the description has to outlive the row call that reads it.
  const codec::TypeDesc& desc;
  // Plain function pointers, so the lambdas that fill them must stay free of captures.
  std::string (*text_of)(std::size_t ordinal);
  // The ordinal is written even when the read fails, so it means something only once the result
  // has been checked.
  codec::ReadResult (*read)(codec::Content&& content, std::size_t& ordinal);
};

// Binds the three operations to one enumeration type. The lambdas convert between E and its
// ordinal, which keeps E out of row and lets a single non-template function serve all the types.
template <class E>
EnumOps ops() {
  // The null pointer exists for its type alone: it picks the description belonging to E without
  // needing an E object.
  return {qv_describe(static_cast<const E*>(nullptr)),
          [](std::size_t ordinal) { return codec::to_text(static_cast<E>(ordinal)); },
          [](codec::Content&& content, std::size_t& ordinal) {
            // Value-initialised to ordinal 0, so the cast below is well defined whatever the read
            // does with v.
            E v{};
            codec::ReadResult read = codec::from_content(std::move(content), v);
            ordinal = static_cast<std::size_t>(v);
            return read;
          }};
}

// Compares by building two strings instead of asserting at each step, so one failure shows all the
// differences of a type together. The position of a name in the list is taken as its ordinal,
// hence the list must follow declaration order. For {"read", "readwrite"} the expected text is
// `"read" 000` and then `"readwrite" 111`.
EnumRow row(const char* type, const EnumOps& ops, std::initializer_list<std::string_view> name_list) {
  // Owned strings, because the JSON forms below are put together with string concatenation.
  const std::vector<std::string> names(name_list.begin(), name_list.end());
  EnumRow r{type, "", ""};
  // The loop visits the listed names alone, so an enumerator added to the type but not to the list
  // would go unseen without this. The count line has no counterpart in expected, so writing it is
  // enough to fail the row.
  if (ops.desc.variants.size() != names.size()) r.actual += "count " + std::to_string(ops.desc.variants.size()) + "\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // One ordinal per form, with no separator. Two-digit ordinals run together in the same way:
    // `sql`, at index 10 of CodeLanguage, gives `"sql" 101010`.
    r.expected += "\"" + names[i] + "\" " + std::to_string(i) + std::to_string(i) + std::to_string(i) + "\n";
    // The written text is JSON and brings its own quotes, which is why expected puts quotes around
    // the name.
    r.actual += ops.text_of(i) + " ";
    // The three spellings accepted from buffered content: the bare name, and a one-entry object
    // whose payload is null or an empty object. Names are spliced in without escaping, so a name
    // holding a quote or backslash would need more care here.
    for (const std::string& form : {"\"" + names[i] + "\"", "{\"" + names[i] + "\":null}", "{\"" + names[i] + "\":{}}"}) {
      // Starts afresh for each form, so an ordinal from the previous form cannot carry over.
      std::size_t ordinal = 0;
      auto c = codec::content_from_text(form);
      // Text that fails to parse is turned into a failed read, so both kinds of error reach the
      // same branch below. The content is moved out, so c must not be used again after this.
      codec::ReadResult read = c ? ops.read(std::move(*c), ordinal) : codec::ReadResult(Err(c.error()));
      if (read) {
        r.actual += std::to_string(ordinal);
      } else {
        // The form and its message stand where a digit was expected, so the row cannot match and
        // the failure shows which spelling was refused and why.
        r.actual += "(" + form + ": " + read.error().message + ")";
      }
    }
    // One line per ordinal, so that a difference points at a single enumerator.
    r.actual += "\n";
  }
  return r;
}

// Pins names and order together: renaming, reordering, adding or removing an enumerator has to be
// matched in its row. Types with identical lists, such as ImageFit and CanvasFit, still get a row
// each, since each has its own description.
TEST(Enumerations, NamesInDeclarationOrderReadAndWritten) {
  const std::vector<EnumRow> rows = {
      row("FileAccess", ops<FileAccess>(), {"read", "readwrite"}),
      row("FilesScope", ops<FilesScope>(), {"folder", "pc"}),
      row("KnownFolder", ops<KnownFolder>(), {"desktop", "documents", "downloads", "pictures", "music", "videos"}),
      row("ShortcutModifier", ops<ShortcutModifier>(), {"shift", "alt", "ctrl", "meta", "primary"}),
      row("RepeatLayout", ops<RepeatLayout>(), {"row", "column", "grid"}),
      row("RepeatAuto", ops<RepeatAuto>(), {"auto"}),
      row("RepeatGridItemWidth", ops<RepeatGridItemWidth>(), {"small", "medium", "large"}),
      row("InputCommit", ops<InputCommit>(), {"debounce", "blur", "submit"}),
      row("InputFormatKind", ops<InputFormatKind>(), {"decimal"}),
      row("InputKind", ops<InputKind>(), {"text", "search", "number", "date", "time"}),
      row("TimelineScale", ops<TimelineScale>(), {"seconds", "dates"}),
      row("TimelineLanes", ops<TimelineLanes>(), {"single", "pack", "each"}),
      row("NoticeKind", ops<NoticeKind>(), {"info", "error", "loading"}),
      row("ListLayout", ops<ListLayout>(), {"rows", "grid", "icons"}),
      row("ImageShape", ops<ImageShape>(), {"square", "circle"}),
      row("ListSelection", ops<ListSelection>(), {"single", "multiple"}),
      row("TableSelection", ops<TableSelection>(), {"row", "cell"}),
      row("ColumnWidth", ops<ColumnWidth>(), {"narrow", "medium", "wide", "fill"}),
      row("CellFormat", ops<CellFormat>(), {"text", "number", "date", "badge", "delta", "sparkline", "content"}),
      row("ChartKind", ops<ChartKind>(), {"line", "bar", "area", "candlestick"}),
      row("ChartHeight", ops<ChartHeight>(), {"compact", "medium", "tall"}),
      row("NumberNotation", ops<NumberNotation>(), {"standard", "compact"}),
      row("NumberStyle", ops<NumberStyle>(), {"decimal", "currency", "percent"}),
      row("Gap", ops<Gap>(), {"none", "small", "medium", "large"}),
      row("StackPlace", ops<StackPlace>(), {"center"}),
      row("StackAlign", ops<StackAlign>(), {"start", "center", "end", "baseline"}),
      row("SplitDirection", ops<SplitDirection>(), {"row", "column"}),
      row("WhenWidthScope", ops<WhenWidthScope>(), {"container"}),
      row("SelectStyle", ops<SelectStyle>(), {"dropdown", "segmented"}),
      row("LabelPosition", ops<LabelPosition>(), {"inline", "top", "hidden"}),
      row("ButtonVariant", ops<ButtonVariant>(), {"default", "primary", "danger", "ghost", "chip", "row"}),
      row("ButtonGridVariant", ops<ButtonGridVariant>(), {"default", "primary", "danger", "ghost", "chip"}),
      row("CodeLanguage", ops<CodeLanguage>(), {"plain", "json", "yaml", "toml", "javascript", "typescript", "python", "rust", "css", "html", "sql", "shell", "xml", "markdown"}),
      row("ImageFit", ops<ImageFit>(), {"contain", "cover"}),
      row("CanvasFit", ops<CanvasFit>(), {"contain", "cover"}),
      row("MediaKind", ops<MediaKind>(), {"audio", "video"}),
      row("FieldFormat", ops<FieldFormat>(), {"text", "markdown", "badge", "date", "code", "swatches"}),
      row("PropertiesLayout", ops<PropertiesLayout>(), {"rows"}),
      row("TreeBy", ops<TreeBy>(), {"children", "path"}),
      row("TextFormat", ops<TextFormat>(), {"plain", "markdown"}),
      row("DisplayTextFormat", ops<DisplayTextFormat>(), {"plain", "markdown", "time"}),
      row("TextStyle", ops<TextStyle>(), {"body", "title", "meta"}),
      row("MetricTone", ops<MetricTone>(), {"default", "muted", "positive", "negative", "warning", "error"}),
      row("MetricAlign", ops<MetricAlign>(), {"start", "end"}),
      row("Tone", ops<Tone>(), {"neutral", "accent", "success", "warning", "danger"}),
      row("HttpMethod", ops<HttpMethod>(), {"GET", "POST", "PUT", "PATCH", "DELETE"}),
      row("SourceFormat", ops<SourceFormat>(), {"json", "text"}),
      row("StorageKind", ops<StorageKind>(), {"json", "md"}),
      row("StoragePresentation", ops<StoragePresentation>(), {"settings", "hidden"}),
      row("JsonValueType", ops<JsonValueType>(), {"object", "array", "string", "number", "integer", "boolean", "null"}),
      row("ConversationProtocol", ops<ConversationProtocol>(), {"conversation-v1"}),
      row("ClientRuntime", ops<ClientRuntime>(), {"javascript"}),
      row("ClientCapability", ops<ClientCapability>(), {"share", "keep_awake", "instructions", "context_capture", "receive_message"}),
      row("DeviceStorageScope", ops<DeviceStorageScope>(), {"app", "window"}),
      row("WorkerRuntime", ops<WorkerRuntime>(), {"python3"}),
  };
  // A row deleted by accident would otherwise pass silently. Adding an enumeration means adding a
  // row and raising this number.
  EXPECT_EQ(rows.size(), 55u);
  // A non-fatal check, so one wrong enumeration does not hide mismatches in the rows after it.
  for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected) << r.type;
}

// One input and the outcome it must give, success and failure sharing a single string.
struct Case {
  // Also printed on a mismatch, to identify the case within its list.
  const char* json;
  // On success, "= " followed by the value written back as JSON; on failure, the complete error
  // message. Wording is therefore part of what is tested.
  const char* expected;
};

// T may be an enumeration or a wrapper around one, such as std::optional, since the outcome is
// compared as text.
template <class T>
void check_content(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(from_content<T>(c.json), c.expected) << c.json;
}

TEST(Enumerations, FormsAndTextsFromBufferedContent) {
  // The cases show the order of the checks. The number of entries comes first, so an empty or
  // two-entry map is refused without naming a variant. The name comes next: {"pie":1} reports the
  // unknown name, not the bad payload. The payload is last, and an empty map passes there while an
  // empty array or a filled map does not. Names match exactly, with no case folding or trimming.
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
  // The wording follows the number of variants: two are joined with "or", three or more are
  // introduced by "one of", and a single one stands alone, as the cases below show.
  check_content<TableSelection>({{R"("x")", "unknown variant `x`, expected `row` or `cell`"}});
  check_content<Gap>({{R"("huge")", "unknown variant `huge`, expected one of `none`, `small`, `medium`, `large`"}});
  check_content<StackPlace>({{R"("middle")", "unknown variant `middle`, expected `center`"}});
  check_content<WhenWidthScope>({{R"("x")", "unknown variant `x`, expected `container`"}});
  // An unknown name used as an object key gives the same message as a bare string.
  check_content<PropertiesLayout>({{R"({"x":null})", "unknown variant `x`, expected `rows`"}});
  // Short forms are not aliases: `md` is refused here although StorageKind has a variant of that
  // name.
  check_content<CodeLanguage>({
      {R"("markdown")", R"(= "markdown")"},
      {R"("md")", "unknown variant `md`, expected one of `plain`, `json`, `yaml`, `toml`, `javascript`, "
                  "`typescript`, `python`, `rust`, `css`, `html`, `sql`, `shell`, `xml`, `markdown`"},
  });
  // These names are upper case, and the exact match applies to them as well, so `patch` is
  // unknown.
  check_content<HttpMethod>({
      {R"("PATCH")", R"(= "PATCH")"},
      {R"("patch")", "unknown variant `patch`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`"},
  });
  // A valid name inside an array is still refused; the array is not unwrapped.
  check_content<InputKind>({{R"(["text"])", "invalid type: sequence, expected string or map"}});
}

// Reads without an intermediate buffer, so the expected messages end in a line and column.
template <class T>
void check_text(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(testing::from_text<T>(c.json), c.expected) << c.json;
}

// Straight from JSON text: a name, or a one-entry object mapping it to null; never an index.
TEST(Enumerations, FormsAndTextsFromJsonText) {
  check_text<StorageKind>({
      {R"("md")", R"(= "md")"},
      {R"({"md":null})", R"(= "md")"},
      {" { \"md\" \t:\n null } ", R"(= "md")"},
      {R"("\u006dd")", R"(= "md")"},
      {R"("Md")", "unknown variant `Md`, expected `json` or `md` at line 1 column 4"},
      {R"("1")", "unknown variant `1`, expected `json` or `md` at line 1 column 3"},
      {"1", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"true", "expected value at line 1 column 1"},
      {R"(["md"])", "expected value at line 1 column 1"},
      {R"({"md":0})", "invalid type: integer `0`, expected unit at line 1 column 7"},
      {"{}", "expected value at line 1 column 2"},
      {R"({"md":null,"json":null})", "expected value at line 1 column 11"},
      {R"({"md" null})", "expected `:` at line 1 column 7"},
      {R"({1:null})", "key must be a string at line 1 column 2"},
      {R"({"md":nul})", "expected ident at line 1 column 10"},
      {R"({"md")", "EOF while parsing an object at line 1 column 5"},
      {"", "EOF while parsing a value at line 1 column 0"},
  });
  check_text<HttpMethod>({
      {R"("get")", "unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE` at line 1 column 5"},
  });
  check_text<WorkerRuntime>({{R"("python")", "unknown variant `python`, expected `python3` at line 1 column 8"}});
  // For an object the position is the closing quote of the key, column 5, so the name is refused
  // before the payload is reached.
  check_text<ClientRuntime>({{R"({"js":null})", "unknown variant `js`, expected `javascript` at line 1 column 5"}});
  check_text<ConversationProtocol>({{R"("conversation-v1")", R"(= "conversation-v1")"}});
  // Elements may mix the two spellings; both are written back as bare names.
  check_text<std::vector<ClientCapability>>({
      {R"(["share",{"keep_awake":null}])", R"(= ["share","keep_awake"])"},
  });
}

// Same comparison as the other two helpers, with the input parsed to a JSON value before the
// enumeration is read from it.
template <class T>
void check_value(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(testing::from_value<T>(c.json), c.expected) << c.json;
}

// From a parsed value: the errors carry no position.
TEST(Enumerations, FormsAndTextsFromParsedValue) {
  // Stricter than buffered content on the payload: {"json":{}} is refused here, where an empty map
  // was accepted there. The entry count is checked on the whole object, so {} and two entries give
  // the single-key message again. An empty string is an unknown name, shown as an empty pair of
  // backticks.
  check_value<StorageKind>({
      {R"({"md":null})", R"(= "md")"},
      {R"({"md":0})", "invalid type: integer `0`, expected unit"},
      {R"({"md":false})", "invalid type: boolean `false`, expected unit"},
      {R"({"json":{}})", "invalid type: map, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"json":null,"md":null})", "invalid value: map, expected map with a single key"},
      {R"({"JSON":null})", "unknown variant `JSON`, expected `json` or `md`"},
      {R"("")", "unknown variant ``, expected `json` or `md`"},
      {R"("json ")", "unknown variant `json `, expected `json` or `md`"},
  });
  // Numbers are refused by type and are not tried as ordinals; the message quotes the offending
  // scalar, sign included.
  check_value<StoragePresentation>({
      {"null", "invalid type: null, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {"-3", "invalid type: integer `-3`, expected string or map"},
      {"2.5", "invalid type: floating point `2.5`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
  });
  // Hyphen and underscore are not interchangeable.
  check_value<ConversationProtocol>({
      {R"("conversation_v1")", "unknown variant `conversation_v1`, expected `conversation-v1`"},
  });
  check_value<WorkerRuntime>({{R"("py3")", "unknown variant `py3`, expected `python3`"}});
  check_value<ColumnWidth>({{R"("huge")", "unknown variant `huge`, expected one of `narrow`, `medium`, `wide`, `fill`"}});
  check_value<ClientRuntime>({{R"("js")", "unknown variant `js`, expected `javascript`"}});
  // Reading ends at the first bad element: `nope` is reported and `also` is not mentioned.
  check_value<std::vector<ClientCapability>>({
      {R"(["share","nope","also"])", "unknown variant `nope`, expected one of `share`, `keep_awake`, `instructions`, "
                                     "`context_capture`, `receive_message`"},
  });
}

// The optional handles null itself and hands anything else to the enumeration. An empty object is
// thus an error, not an absent value.
TEST(Enumerations, OptionalFieldsTakeNullAsNone) {
  check_content<std::optional<StackAlign>>({
      {"null", "= null"},
      {R"("center")", R"(= "center")"},
      {"{}", "invalid value: map, expected map with a single key"},
  });
  // The enumeration's own message comes through the optional unchanged.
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
  // Both start at ordinal 0, which is neither of the ordinals expected below, so a read that left
  // them untouched would be caught.
  RepeatLayout repeat{};
  // Fatal on failure, because the ordinal and text checks below mean nothing without a successful
  // read.
  ASSERT_TRUE(codec::from_value(json::parse(R"("grid")").value(), list));
  ASSERT_TRUE(codec::from_value(json::parse(R"("grid")").value(), repeat));
  EXPECT_EQ(static_cast<int>(list), 1);
  EXPECT_EQ(static_cast<int>(repeat), 2);
  EXPECT_EQ(codec::to_text(list), R"("grid")");
  // Shows that writing uses the type's own names: ordinal 2 in the list layout would be "icons",
  // and ordinal 1 in the repeat layout "column".
  EXPECT_EQ(codec::to_text(repeat), R"("grid")");
  ChartHeight height{};
  Gap gap{};
  // The same check on a second pair: mixing up the types would make "medium" come out as "tall" or
  // "small" when looked up by ordinal.
  ASSERT_TRUE(codec::from_value(json::parse(R"("medium")").value(), height));
  ASSERT_TRUE(codec::from_value(json::parse(R"("medium")").value(), gap));
  EXPECT_EQ(static_cast<int>(height), 1);
  EXPECT_EQ(static_cast<int>(gap), 2);
}

}  // namespace
}  // namespace qv::def
