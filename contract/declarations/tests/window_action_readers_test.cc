// Window actions as an agent sends them: each kind in its keyed and positional forms, the required
// and optional fields, the value rules of its fields, and the failure texts.
#include <gtest/gtest.h>

#include "contract/declarations/tests/read_helpers.h"
#include "contract/declarations/window_control.h"
#include "contract/declarations/window_control_exchange.h"

namespace qv::decl {
namespace {

using testing::read_text;

// A table row shared by all the tests here, including those in the second namespace block. What
// expected holds depends on the test: the choices table uses "ok" or the beginning of a failure
// text.
struct Case {
  const char* json;
  const char* expected;  // "= <written>" or the failure text
};

// The "= " mark keeps a success from being confused with a failure text. Writing the action out
// shows what was read, not just that reading worked.
std::string outcome(const Result<WindowAction, codec::ReadError>& r) {
  return r ? "= " + codec::to_text(*r) : r.error().text();
}

// Each row is read from a parsed value and from text, and both must agree. For a click, a null
// gesture counts as absent; for a point the gesture is required, so null is a type error. Targets
// are unsigned 32-bit integers: 4294967295 passes, while 4294967296, -1 and 2.0 are refused. The
// empty key is accepted because reading does not check chords; is_valid_key_chord is a separate
// call.
TEST(WindowActionReaders, KindsFieldsAndValueRules) {
  // In the array rows the reported length leaves out the tag. A lone "click" fails at length 0
  // because its first field is required. A lone "scroll" or "key" fails at length 1, since the
  // optional target in front is passed over as absent. In ["scroll","down",3] the word lands on
  // target, hence the u32 message. ["click",3] works because the missing gesture comes last, and a
  // further element after the gesture gives length 3 for 2 fields.
  const Case cases[] = {
      {R"({"kind":"click","target":3})", R"(= {"kind":"click","target":3})"},
      {R"({"target":3,"gesture":null,"kind":"click"})", R"(= {"kind":"click","target":3})"},
      {R"({"kind":"point","x":10,"y":20})", "missing field `gesture`"},
      {R"({"kind":"point","x":10,"y":20,"gesture":null})", "invalid type: null, expected string or map"},
      {R"({"kind":"point","x":5,"y":-1.5,"gesture":"click"})", R"(= {"kind":"point","x":5.0,"y":-1.5,"gesture":"click"})"},
      {R"({"kind":"point","x":"5","y":0,"gesture":"click"})", "invalid type: string \"5\", expected f64"},
      {R"({"kind":"scroll","direction":"down","amount":3})", R"(= {"kind":"scroll","direction":"down","amount":3})"},
      {R"({"kind":"scroll","target":null,"direction":"down","amount":3})", R"(= {"kind":"scroll","direction":"down","amount":3})"},
      {R"({"kind":"scroll","amount":3})", "missing field `direction`"},
      {R"({"kind":"type","mode":"append"})", "missing field `target`"},
      {R"({"kind":"type","target":1,"text":"a","mode":"append","label":"x"})",
       "unknown field `label`, expected one of `target`, `text`, `mode`"},
      {R"({"kind":"type","target":1,"text":"a","mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"kind":"type","target":1,"text":"a","mode":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"kind":"click","target":4294967295})", R"(= {"kind":"click","target":4294967295})"},
      {R"({"kind":"click","target":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"click","target":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"click","target":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"kind":"click","target":1,"gesture":{"double_click":null}})",
       R"(= {"kind":"click","target":1,"gesture":"double_click"})"},
      {R"({"kind":"click","target":1,"gesture":{"double_click":{}}})",
       R"(= {"kind":"click","target":1,"gesture":"double_click"})"},
      {R"({"kind":"click","target":1,"gesture":{"double_click":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"kind":"click","target":1,"gesture":"Click"})", "unknown variant `Click`, expected `click` or `double_click`"},
      {R"({"kind":"select","target":2,"choice":{"by":"value","value":42}})",
       R"(= {"kind":"select","target":2,"choice":{"by":"value","value":42}})"},
      {R"({"kind":"select","target":2,"choice":{"by":"label","value":42}})", "invalid type: integer `42`, expected a string"},
      {R"({"kind":"key","key":""})", R"(= {"kind":"key","key":""})"},
      // Member names are matched whole and case by case, per kind.
      {R"({"kind":"scroll","direction":"down","amount":3,"key":"a"})",
       "unknown field `key`, expected one of `target`, `direction`, `amount`"},
      {R"({"kind":"select","Target":2,"choice":{"by":"index","value":0}})",
       "unknown field `Target`, expected `target` or `choice`"},
      {R"({"kind":"key","key":"a","choice":1})", "unknown field `choice`, expected `target` or `key`"},
      {R"({"kind":"key","key":"a","":1})", "unknown field ``, expected `target` or `key`"},
      {R"({"kind":"point","x":1,"y":2,"gesture":"click","xx":1})",
       "unknown field `xx`, expected one of `x`, `y`, `gesture`"},
      {R"({"kind":"scroll","x":1,"direction":"down","amount":3})",
       "unknown field `x`, expected one of `target`, `direction`, `amount`"},
      // Positional forms: the tag first, then the fields in their order; an optional field before
      // required ones must be given, as null if need be.
      {R"(["scroll","down",3])", "invalid type: string \"down\", expected u32"},
      {R"(["scroll",null,"down",3])", R"(= {"kind":"scroll","direction":"down","amount":3})"},
      {R"(["scroll"])", "invalid length 1, expected struct variant WindowAction::Scroll with 3 elements"},
      {R"(["scroll",null,"up"])", "invalid length 2, expected struct variant WindowAction::Scroll with 3 elements"},
      {R"(["key"])", "invalid length 1, expected struct variant WindowAction::Key with 2 elements"},
      {R"(["point"])", "invalid length 0, expected struct variant WindowAction::Point with 3 elements"},
      {R"(["type",1,"a"])", "invalid length 2, expected struct variant WindowAction::Type with 3 elements"},
      {R"(["click"])", "invalid length 0, expected struct variant WindowAction::Click with 2 elements"},
      {R"(["click",3])", R"(= {"kind":"click","target":3})"},
      {R"(["click",3,"double_click",7])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["select",1,{"by":"label","value":"One"}])", R"(= {"kind":"select","target":1,"choice":{"by":"label","value":"One"}})"},
  };
  for (const Case& c : cases) {
    auto parsed = json::parse(c.json);
    // A row that is not valid JSON is a mistake in the table, and *parsed may not be used after
    // it.
    ASSERT_TRUE(parsed.ok()) << c.json;
    // The match is exact here because a failure from a parsed value has no place appended; the
    // text reader below is compared by its beginning.
    EXPECT_EQ(outcome(codec::from_value<WindowAction>(*parsed)), c.expected) << "value: " << c.json;
    // From text, a failure also gives its place.
    EXPECT_TRUE(outcome(codec::from_text<WindowAction>(c.json)).starts_with(c.expected)) << "text: " << c.json;
  }
  // A key met twice, even after a null.
  EXPECT_TRUE(read_text<WindowAction>(R"({"kind":"scroll","target":null,"target":4,"direction":"up","amount":1})")
                  .starts_with("duplicate field `target`"));
}

}  // namespace
}  // namespace qv::decl

namespace qv::decl {
namespace {

// Members may arrive in any order, with kind even last, and are written in declared order with
// kind first. The same holds for the action nested inside an act operation.
TEST(WindowControlRecords, OperationsAreWrittenTagFirstWithoutAbsentMembers) {
  // A false image is still written. A gesture given as "click" is kept, though the first act row
  // shows that an absent one stays absent. The coordinate 1e2 comes back as 100.0, so the spelling
  // of a number is not preserved.
  const Case cases[] = {
      {R"({"kind":"read","image":false})", R"(= {"kind":"read","image":false})"},
      {R"({"image":true,"action":{"target":3,"kind":"click"},"view_id":"v1","kind":"act"})",
       R"(= {"kind":"act","view_id":"v1","action":{"kind":"click","target":3},"image":true})"},
      {R"({"kind":"act","view_id":"v","action":{"kind":"click","target":3,"gesture":"click"},"image":false})",
       R"(= {"kind":"act","view_id":"v","action":{"kind":"click","target":3,"gesture":"click"},"image":false})"},
      {R"({"kind":"act","view_id":"v","action":{"kind":"point","x":1e2,"y":0.25,"gesture":"double_click"},"image":false})",
       R"(= {"kind":"act","view_id":"v","action":{"kind":"point","x":100.0,"y":0.25,"gesture":"double_click"},"image":false})"},
      {R"({"kind":"act","view_id":"v","action":{"kind":"select","target":1,"choice":{"value":7,"by":"value"}},"image":false})",
       R"(= {"kind":"act","view_id":"v","action":{"kind":"select","target":1,"choice":{"by":"value","value":7}},"image":false})"},
  };
  for (const Case& c : cases) {
    auto r = codec::from_text<WindowControlOperation>(c.json);
    // Exact comparison works although the input is text, because every row here succeeds and so no
    // place is appended.
    EXPECT_EQ(r ? "= " + codec::to_text(*r) : r.error().text(), c.expected) << c.json;
  }
}

// A choice is an object with by and value in either order, or an array with by first. A bare
// string is refused even when it names a valid variant.
TEST(WindowControlRecords, ChoicesTakeTheirTwoMembersInEitherOrder) {
  // These rows hold "ok" or the beginning of a failure text, without the "= " mark, so outcome()
  // does not fit them. The row with the extra member gives just "invalid value: " and is completed
  // by the check after the loop.
  const Case cases[] = {
      {R"({"value":"Two","by":"label"})", "ok"},
      {R"(["label","Two"])", "ok"},
      {R"({"by":"label","value":"Two","extra":1})", "invalid value: "},
      {R"({"by":"name","value":"Two"})", "unknown variant `name`, expected `value` or `label`"},
      {R"(["label"])", "invalid length 1, expected adjacently tagged enum WindowChoice"},
      {R"("label")", "invalid type: string \"label\", expected adjacently tagged enum WindowChoice"},
  };
  for (const Case& c : cases) {
    auto r = codec::from_value<WindowChoice>(json::parse(c.json).value());
    const std::string got = r ? "ok" : r.error().text();
    // The failure text is printed as well, since a failed starts_with would otherwise report
    // nothing but false.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.json << " got: " << got;
  }
  // The full text matters here: an extra member of a choice is reported as an invalid value naming
  // the two allowed keys, not as an unknown field as in the actions.
  auto extra = codec::from_value<WindowChoice>(json::parse(R"({"by":"label","value":"Two","extra":1})").value());
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(extra.error().text(), R"(invalid value: string "extra", expected "by" or "value")");
}

}  // namespace
}  // namespace qv::decl
