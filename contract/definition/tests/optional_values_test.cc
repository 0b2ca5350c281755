// Optional field values: null is no value, anything else goes whole to the reader of the type,
// from buffered content (block fields, owned or read in place) and from parsed values
// (declaration sections and positional forms).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/block_enums.h"
#include "contract/definition/block_values.h"
#include "contract/definition/declarations.h"
#include "contract/definition/document_ref.h"
#include "contract/definition/items.h"
#include "contract/definition/repeat_grid.h"
#include "contract/definition/tests/read_helpers.h"
#include "contract/definition/tour_step.h"

namespace qv::def {
namespace {

using Reader = std::string (*)(std::string_view);

// Checks that an optional field is empty on null and otherwise passes the whole input to the
// reader of its type, with that reader's own errors. Each row holds a function pointer, a JSON
// text and the expected outcome, so one table can mix many types. The pointers come from three
// variable templates, one for owned buffered content, one for buffered content read in place and
// one for parsed values. An outcome is either "= " and the value written back, or the error text.
struct Case {
  Reader read;
  const char* json;
  const char* expected;
};

// Buffered content read in place, as the readers inside unions without a tag do.
template <class T>
std::string from_borrowed_content(std::string_view text) {
  auto c = codec::content_from_text(text);
  // The prefix sets a failure to buffer the text apart from an error of the reader, which has no
  // prefix.
  if (!c) return "content: " + c.error().text();
  T v{};
  // The const view picks the reading that leaves the content untouched. Without the cast the
  // non-const content could select the owned reading, and the in-place rows would no longer test
  // what they name.
  return testing::outcome(codec::from_content(static_cast<const codec::Content&>(*c), v), v);
}

// The type named in a row is the inner one: content<bool> reads std::optional<bool>. Taking the
// address gives every type the same pointer signature, which lets the rows share one vector.
template <class T>
constexpr Reader content = &testing::from_content<std::optional<T>>;
template <class T>
constexpr Reader borrowed = &from_borrowed_content<std::optional<T>>;
template <class T>
constexpr Reader value = &testing::from_value<std::optional<T>>;

void check(const std::vector<Case>& cases) {
  // A mismatch does not stop the loop, so one run shows the failing rows together.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

// Empty is not the same as absent: "", [], 0, false and {} are handed to the inner reader. So {}
// is a valid set of tour labels, yet fails for a document reference, which needs entry.
TEST(OptionalValues, FromBufferedContent) {
  // Integers are checked by kind and then by range. 255 is the largest 8-bit value and 256 fails;
  // 2.0 is refused as floating point although it is whole; 18446744073709551615 is 2^64 - 1 and
  // still fits. Inside the map of bindings, a null entry keeps its key instead of vanishing, and
  // keys come back sorted, so b and a are written as a and b.
  check({
      {content<bool>, "null", "= null"},
      {content<bool>, "false", "= false"},
      {content<bool>, R"("false")", R"(invalid type: string "false", expected a boolean)"},
      {content<double>, "10", "= 10.0"},
      {content<double>, R"("10")", R"(invalid type: string "10", expected f64)"},
      {content<std::string>, R"("")", R"(= "")"},
      {content<std::string>, "1", "invalid type: integer `1`, expected a string"},
      {content<std::uint8_t>, "255", "= 255"},
      {content<std::uint8_t>, "256", "invalid value: integer `256`, expected u8"},
      {content<std::uint8_t>, "2.0", "invalid type: floating point `2.0`, expected u8"},
      {content<std::uint32_t>, "4294967295", "= 4294967295"},
      {content<std::uint32_t>, "-1", "invalid value: integer `-1`, expected u32"},
      {content<std::uint32_t>, "0", "= 0"},
      {content<std::uint64_t>, "18446744073709551615", "= 18446744073709551615"},
      {content<std::uint64_t>, "-1", "invalid value: integer `-1`, expected u64"},
      {content<DocumentRef>, "null", "= null"},
      {content<DocumentRef>, "{}", "missing field `entry`"},
      {content<TourLabels>, "{}", "= {}"},
      {content<Binding>, "null", "= null"},
      {content<Binding>, "{}", "= {}"},
      {content<std::vector<double>>, "[1,2.5]", "= [1.0,2.5]"},
      {content<std::vector<double>>, "{}", "invalid type: map, expected a sequence"},
      {content<std::vector<double>>, "[]", "= []"},
      {content<std::map<std::string, Binding>>, R"({"b":{"state":"x"},"a":null})", R"(= {"a":null,"b":{"state":"x"}})"},
      {content<std::map<std::string, Binding>>, "[]", "invalid type: sequence, expected a map"},
      {content<StackFill>, "3", "= 3"},
      {content<StackFill>, "[1,2]", "= [1,2]"},
      {content<StackFill>, R"("x")", "data did not match any variant of untagged enum StackFill"},
      {content<Gap>, R"("huge")", "unknown variant `huge`, expected one of `none`, `small`, `medium`, `large`"},
      {content<StackAlign>, "{}", "invalid value: map, expected map with a single key"},
      {content<StackAlign>, R"({"center":{}})", R"(= "center")"},
  });
}

// The two ways of reading differ on {"center":{}}: owned content accepts the empty map as payload,
// while reading in place demands null and reports "expected unit". Raw JSON values keep their
// inner null and their key order, so z stays before a.
TEST(OptionalValues, FromBufferedContentReadInPlace) {
  // The same rule when the content is only looked at; a unit name's payload must then be null.
  check({
      {borrowed<bool>, "null", "= null"},
      {borrowed<bool>, "1", "invalid type: integer `1`, expected a boolean"},
      {borrowed<std::uint64_t>, "7", "= 7"},
      {borrowed<std::vector<json::Value>>, R"([{"z":1,"a":2},null])", R"(= [{"z":1,"a":2},null])"},
      {borrowed<Binding>, R"({"state":"s"})", R"(= {"state":"s"})"},
      {borrowed<StackAlign>, R"({"center":null})", R"(= "center")"},
      {borrowed<StackAlign>, R"({"center":{}})", "invalid type: map, expected unit"},
  });
}

// Null inside a record follows the same rule as null at the top: a null enabled_entry of a webhook
// is simply absent, and in [3600,null,"run_hourly"] the null skips the jitter while keeping the
// third place.
TEST(OptionalValues, FromParsedValues) {
  // Trailing elements may be omitted only when they are optional. [[0.5]] is a complete waveform,
  // but [3600,5] lacks the required third element and reports length 2. A window size of three
  // elements fails with the surplus text for parsed values. For a signed 32-bit field 3000000000
  // is above 2147483647 and is an invalid value, while 1.5 is an invalid type. A badge of 0 stays
  // a value and is not taken as absent.
  check({
      {value<WindowSize>, "null", "= null"},
      {value<WindowSize>, "[800,600]", R"(= {"width":800,"height":600})"},
      {value<WindowSize>, "[800,600,1]", "invalid length 3, expected fewer elements in array"},
      {value<AppIconRef>, "{}", "missing field `asset`"},
      {value<AppIconRef>, "[]", "invalid length 0, expected struct AppIconRef with 2 elements"},
      {value<AppIconRef>, R"({"asset":"icon","version":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {value<Waveform>, "[[0.5]]", R"(= {"peaks":[0.5]})"},
      {value<Waveform>, "[]", "invalid length 0, expected struct Waveform with 3 elements"},
      {value<Waveform>, R"({"peaks":"1,2"})", R"(invalid type: string "1,2", expected a sequence)"},
      {value<WorkerWebhookDecl>, R"({"enabled_entry":null,"token_secret":"inbound"})", R"(= {"token_secret":"inbound"})"},
      {value<WorkerScheduleDecl>, R"([3600,null,"run_hourly"])", R"(= {"interval_secs":3600,"enabled_entry":"run_hourly"})"},
      {value<WorkerScheduleDecl>, "[3600,5]", "invalid length 2, expected struct WorkerScheduleDecl with 3 elements"},
      {value<WorkerScheduleDecl>, "[]", "invalid length 0, expected struct WorkerScheduleDecl with 3 elements"},
      {value<WorkerScheduleDecl>, R"({"interval":60})",
       "unknown field `interval`, expected one of `interval_secs`, `jitter_secs`, `enabled_entry`"},
      {value<std::vector<std::string>>, "[]", "= []"},
      {value<std::vector<std::string>>, "[1]", "invalid type: integer `1`, expected a string"},
      {value<std::vector<ClientCapability>>, R"(["share","receive_message"])", R"(= ["share","receive_message"])"},
      {value<MetricTone>, "null", "= null"},
      {value<MetricTone>, R"("loud")", "unknown variant `loud`, expected one of `default`, `muted`, `positive`, "
                                       "`negative`, `warning`, `error`"},
      {value<AppBadge>, "0", "= 0"},
      {value<AppBadge>, R"({"expr":"$n"})", R"(= {"expr":"$n"})"},
      {value<std::uint8_t>, "256", "invalid value: integer `256`, expected u8"},
      {value<std::int32_t>, "3000000000", "invalid value: integer `3000000000`, expected i32"},
      {value<std::int32_t>, "1.5", "invalid type: floating point `1.5`, expected i32"},
      {value<bool>, "0", "invalid type: integer `0`, expected a boolean"},
  });
}

}  // namespace
}  // namespace qv::def
