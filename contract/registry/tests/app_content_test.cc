// The registry app as the core reads it from buffered shared state and events, and as it writes it
// into the shared state.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/registry/app_records.h"

namespace qv::registry {
namespace {

// Takes the two-step path: text to buffered content, then content to a value. A success is written
// back behind "ok ", so that it cannot be mistaken for an error text.
template <class T = App>
std::string from_buffered(std::string_view text) {
  auto content = codec::content_from_text(text);
  // Malformed JSON in a test input gets its own prefix and does not pass for a fault of the
  // record.
  if (!content) return "bad fixture: " + content.error().text();
  // The content is handed over by move and must not be used after this.
  auto r = codec::from_content<T>(std::move(*content));
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

// The inputs go from accepted forms to refused ones. Null optional members give the same app as
// absent ones. Skipping undeclared members holds for keys only: an eighth array element is
// refused, with a wording of its own. Nor does it reach into `origin`, which refuses the key
// `version`.
TEST(AppFromContent, ObjectAndPositionalForms) {
  // Shared by the inputs that differ in form but hold the same app.
  const std::string plain = R"(ok {"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})";
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})", plain},
      {R"({"origin":null,"installed_version":null,"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})", plain},
      {R"({"icon":{"any":[1,null]},"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})", plain},
      {R"([null,null,"a","A",2,"c","u"])", plain},
      {R"([{"store_url":"s","store_app_id":"x","release":3,"digest":"d"},1,"a","A",2,"c","u"])",
       R"(ok {"origin":{"store_url":"s","store_app_id":"x","release":3,"digest":"d"},"installed_version":1,)"
       R"("id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})"},
      {"[]", "invalid length 2, expected struct App with 7 elements"},
      {"[null]", "invalid length 2, expected struct App with 7 elements"},
      {"[null,null]", "invalid length 2, expected struct App with 7 elements"},
      {R"([null,null,"a"])", "invalid length 3, expected struct App with 7 elements"},
      {R"([null,null,"a","A",2,"c"])", "invalid length 6, expected struct App with 7 elements"},
      {R"([null,null,"a","A",2,"c","u",0])", "invalid length 8, expected 7 elements in sequence"},
      {R"({"current_version":2})", "missing field `id`"},
      {R"({"id":"a","name":"A","current_version":true,"created_at":"c","updated_at":"u"})",
       "invalid type: boolean `true`, expected u32"},
      {R"({"id":"a","name":"A","current_version":2,"installed_version":-1,"created_at":"c","updated_at":"u"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u",)"
       R"("origin":{"store_url":"s","store_app_id":"x","release":3,"digest":"d","version":1}})",
       "unknown field `version`, expected one of `store_url`, `store_app_id`, `release`, `digest`"},
      {R"("a")", R"(invalid type: string "a", expected struct App)"},
  };
  for (const Case& c : cases) EXPECT_EQ(from_buffered(c.input), c.want) << c.input;
}

// Faults inside the definition come out unchanged: a definition with only `id` gives "missing
// field `name`". When several fields are missing, the first declared one is named, so an input
// without version and definition reports `version`.
TEST(AppVersionFromContent, FieldsAndForms) {
  // A short definition that still reads; the error cases around it must fail for their own reason.
  const std::string def = R"({"id":"a","name":"A","requires":{"blocks":1},"ui":{"type":"text","value":"x"}})";
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {R"({"app_id":"a","version":1,"created_by":{"x":[1]},"created_at":"c","definition":)" + def + "}", "ok"},
      {R"(["a",1,)" + def + R"(,"c"])", "ok"},
      {R"({"app_id":"a","version":1,"definition":)" + def + "}", "missing field `created_at`"},
      {R"({"app_id":"a","created_at":"c"})", "missing field `version`"},
      {R"(["a",1,)" + def + "]", "invalid length 3, expected struct AppVersion with 4 elements"},
      {R"({"app_id":"a","version":1,"created_at":"c","definition":{"id":"a"}})", "missing field `name`"},
      {"null", "invalid type: null, expected struct AppVersion"},
  };
  for (const Case& c : cases) {
    std::string got = from_buffered<AppVersion>(c.input);
    // Successes are cut down to "ok" because the written definition spells out its defaults and
    // would not match the input. Errors are still compared in full.
    EXPECT_EQ(got.starts_with("ok ") ? "ok" : got, c.want) << c.input;
  }
}

TEST(AppWritten, OriginFirstOnlyWhenPresent) {
  // The initializers follow the struct's order, with the two optional members last, although they
  // are written first.
  App app{"a", "A", 2, "c", "u", std::nullopt, std::nullopt};
  EXPECT_EQ(codec::to_text(app), R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})");
  app.origin = decl::StoreOrigin{"https://s", "x", 3, "d"};
  app.installed_version = 4;
  // The second argument asks for the indented form, two spaces a level. The expected text also
  // fixes the order: `origin`, `installed_version`, then `id`.
  EXPECT_EQ(codec::to_text(app, true),
            "{\n  \"origin\": {\n    \"store_url\": \"https://s\",\n    \"store_app_id\": \"x\",\n    \"release\": 3,\n"
            "    \"digest\": \"d\"\n  },\n  \"installed_version\": 4,\n  \"id\": \"a\",\n  \"name\": \"A\",\n"
            "  \"current_version\": 2,\n  \"created_at\": \"c\",\n  \"updated_at\": \"u\"\n}");
}

}  // namespace
}  // namespace qv::registry
