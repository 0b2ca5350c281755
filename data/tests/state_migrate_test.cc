/*
 * Runs apply_state_migrate on pairs of old and declared state and compares the result as JSON
 * text. Declared keys keep their old value or else start from the declared one, and migrate
 * expressions fill in keys that the old state lacked. Each case goes from text to maps through
 * map_of, into a definition, and back to text through text_of.
 */
#include "data/state_migrate.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::data {
namespace {

JsonMap map_of(std::string_view text) {
  JsonMap out;
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  for (const json::Member& m : v->members()) out[std::string(m.key())] = m.value;
  return out;
}

// Members are written in the map's own iteration order, so the expected texts must list their keys
// in that order.
std::string text_of(const JsonMap& m) {
  json::Value v = json::Value::object();
  for (const auto& [k, value] : m) v.set(k, value);
  return json::to_string(v);
}

struct Case {
  const char* name;
  const char* old_state;
  const char* declared;
  std::map<std::string, std::string> migrate;
  const char* expected;
};

// Values computed by an expression come back as the evaluator's numbers, which are doubles.
TEST(StateMigrate, CarriesDeclaredKeysAndFillsNewOnes) {
  // In the snapshot case `p` is 2 + 1 = 3.0, but `q` still sees the declared `p` of 0 and becomes
  // 0 + 100 = 100.0, not 103.0. A failing expression leaves the key as it was: absent when
  // undeclared, at its declared value otherwise.
  const Case cases[] = {
      {"undeclared keys drop, new keys start", R"({"a":1,"b":2})", R"({"a":0,"c":5})", {}, R"({"a":1,"c":5})"},
      {"expression reads the carried state", R"({"a":1})", R"({"a":0,"c":0})", {{"c", "$state.a * 10"}},
       R"({"a":1,"c":10.0})"},
      {"a key the window had is not migrated", R"({"a":1,"c":3})", R"({"a":0,"c":0})", {{"c", "$state.a * 10"}},
       R"({"a":1,"c":3})"},
      {"$state holds only declared keys", R"({"x":5})", R"({"y":0})", {{"y", "$state.x"}}, R"({"y":null})"},
      {"an undeclared migrated key is added", R"({})", R"({})", {{"d", "1 + 1"}}, R"({"d":2.0})"},
      {"a failing expression adds nothing", R"({})", R"({})", {{"d", "$error('no')"}}, R"({})"},
      {"expressions see the snapshot, not each other", R"({"a":2})", R"({"a":0,"p":0,"q":0})",
       {{"p", "$state.a + 1"}, {"q", "$state.p + 100"}}, R"({"a":2,"p":3.0,"q":100.0})"},
      {"a syntax error keeps the initial value", R"({})", R"({"k":7})", {{"k", "(("}}, R"({"k":7})"},
      {"the URL functions are there", R"({"s":"a b"})", R"({"s":"","u":""})", {{"u", "$encodeUrlComponent($state.s)"}},
       R"({"s":"a b","u":"a%20b"})"},
      {"the input document is null", R"({})", R"({"n":1})", {{"n", "$ = null"}}, R"({"n":true})"},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure, since the compared texts alone do not tell which row it
    // was.
    SCOPED_TRACE(c.name);
    def::AppDefinition d;
    d.state = map_of(c.declared);
    d.state_migrate = c.migrate;
    EXPECT_EQ(text_of(apply_state_migrate(d, map_of(c.old_state))), c.expected);
  }
}

}  // namespace
}  // namespace qv::data
