/*
 * Checks the app records' JSON by reading a text into a record and writing that record back.
 * Tables pair each input with the exact text expected, either the rewritten JSON or an error
 * message, so key order, filled-in defaults and error wording are all fixed here. One helper does
 * the reading and writing for the tables, and two constants hold the same definition as given and
 * as written back. The last test compares values instead of text.
 */
#include "contract/registry/app_records.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"

namespace qv::registry {
namespace {

// Leaves out what has a default: `modules`, `permissions`, `state`, and the text block's `format`
// and `style`. Inputs use this form, and expected outputs use the written one below.
constexpr const char* kDefinition =
    R"({"id":"a","name":"A","requires":{"blocks":1},"ui":{"type":"text","value":"x"}})";

// Turns either result into one string, so a table needs a single expected column. Each instance
// has the same signature whatever the type, which lets a table row hold it as a plain function
// pointer.
template <class T>
std::string outcome(std::string_view text) {
  // The text must hold one value and nothing more: white space after it is accepted, a second
  // value gives "trailing characters".
  auto r = codec::from_text<T>(text);
  // Returning here also keeps the line below from reading a value that is not there.
  if (!r) return "error: " + r.error().message;
  return codec::to_text(*r);
}

// The same definition as written back, with its defaults spelled out.
constexpr const char* kWrittenDefinition =
    R"({"id":"a","name":"A","requires":{"blocks":1,"modules":{}},"permissions":[],"state":{},"ui":{"type":"text","value":"x","format":"plain","style":"body"}})";

// The caller's `body` continues the object after the definition, so it has to start with a comma
// when it adds a key and has to bring the closing brace. With `,"created_at":"c"}` the result is
// {"app_id":"a","version":1,"definition":...,"created_at":"c"}.
std::string version_text(std::string_view body, const char* definition = kDefinition) {
  // The first piece has to be a std::string, since a literal and a character pointer cannot be
  // joined with `+`.
  return std::string(R"({"app_id":"a","version":1,"definition":)") + definition + std::string(body);
}

// Numbers are held to their type without conversion. 4294967295 is the largest u32 and passes as a
// release, while 4294967296 is refused as a current version. A wrong range is an "invalid value",
// as with -1; a wrong kind is an "invalid type", as with "3", true and even 3.0, though that is a
// whole number.
TEST(AppRecords, ReadAndWritten) {
  // Used in both the input and the output of the store app: its keys are already in declared order
  // and it has no defaults to add, so it is written back as it was read.
  const std::string origin = R"({"store_url":"https://s","store_app_id":"x","release":3,"digest":"d"})";
  // Several rows fix which fault is reported when there is more than one. Reading stops at the
  // first it meets, so the undeclared `channel` is named before the missing origin keys, and a
  // version of "1" before the missing definition. A repeated key is refused before its value is
  // looked at: the second `id` is a number, yet the error is the duplicate. A first value of null
  // still counts as given.
  struct Case {
    const char* name;
    // Chooses the record type for the row, so apps, versions, registry apps and bare origins share
    // one table.
    std::string (*run)(std::string_view);
    // Owned strings, because many rows join their text from pieces that last only for the
    // expression.
    std::string in;
    // Compared character for character. The store app's input has `origin` last and its output has
    // it first, so the row also checks the written order.
    std::string out;
  } cases[] = {
      {"app without origin or installed version", outcome<App>,
       R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})",
       R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})"},
      {"both optional members null, an extra key skipped whole", outcome<App>,
       R"({"origin":null,"installed_version":null,"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u","extra":{"k":[1,{"z":null}]}})",
       R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})"},
      {"positional form begins with the optional members", outcome<App>, R"([null,null,"a","A",3,"c","u"])",
       R"({"id":"a","name":"A","current_version":3,"created_at":"c","updated_at":"u"})"},
      {"store app", outcome<App>,
       R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u","installed_version":1,"origin":)" + origin + "}",
       R"({"origin":)" + origin + R"(,"installed_version":1,"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})"},
      {"empty app array", outcome<App>, "[]", "error: invalid length 2, expected struct App with 7 elements"},
      {"app array of two", outcome<App>, "[null,null]", "error: invalid length 2, expected struct App with 7 elements"},
      {"origin with a key it does not declare", outcome<App>,
       R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u","origin":{"store_url":"s","store_app_id":"x","release":1,"digest":"d","more":1}})",
       "error: unknown field `more`, expected one of `store_url`, `store_app_id`, `release`, `digest`"},
      {"app as a string", outcome<App>, R"("a")", "error: invalid type: string \"a\", expected struct App"},
      {"repeated id", outcome<App>, R"({"id":"a","id":3})", "error: duplicate field `id`"},
      {"current version out of range", outcome<App>,
       R"({"id":"a","name":"A","current_version":4294967296,"created_at":"c","updated_at":"u"})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {"version with an extra key", outcome<AppVersion>, version_text(R"(,"created_at":"c","created_by":"me"})"),
       version_text(R"(,"created_at":"c"})", kWrittenDefinition)},
      {"version without definition", outcome<AppVersion>, R"({"app_id":"a","version":1,"created_at":"c"})",
       "error: missing field `definition`"},
      {"version number as a string", outcome<AppVersion>, R"({"app_id":"a","version":"1"})",
       "error: invalid type: string \"1\", expected u32"},
      {"version of three elements", outcome<AppVersion>, std::string(R"(["a",1,)") + kDefinition + "]",
       "error: invalid length 3, expected struct AppVersion with 4 elements"},
      {"registry app with an extra key and a positional app", outcome<RegistryApp>,
       R"({"x":1,"app":[null,null,"a","A",1,"c","u"],"version":)" + version_text(R"(,"created_at":"c"})") + "}",
       R"({"app":{"id":"a","name":"A","current_version":1,"created_at":"c","updated_at":"u"},"version":)" +
           version_text(R"(,"created_at":"c"})", kWrittenDefinition) + "}"},
      {"positional app without its leading optional members", outcome<RegistryApp>,
       R"({"app":["a","A",1,"c","u"],"version":)" + version_text(R"(,"created_at":"c"})") + "}",
       "error: invalid type: string \"a\", expected struct StoreOrigin"},
      {"registry app without version", outcome<RegistryApp>,
       R"({"app":{"id":"a","name":"A","current_version":1,"created_at":"c","updated_at":"u"}})",
       "error: missing field `version`"},
      {"origin with an undeclared key before its missing ones", outcome<App>, R"({"origin":{"channel":"beta"}})",
       "error: unknown field `channel`, expected one of `store_url`, `store_app_id`, `release`, `digest`"},
      {"origin without digest", outcome<decl::StoreOrigin>, R"({"store_url":"s","store_app_id":"x","release":1})",
       "error: missing field `digest`"},
      {"origin without store url and digest", outcome<decl::StoreOrigin>, R"({"store_app_id":"x","release":1})",
       "error: missing field `store_url`"},
      {"origin given twice, the first null", outcome<App>, R"({"origin":null,"origin":null})",
       "error: duplicate field `origin`"},
      {"negative version", outcome<AppVersion>, R"({"app_id":"a","version":-1})",
       "error: invalid value: integer `-1`, expected u32"},
      {"fractional version", outcome<AppVersion>, R"({"app_id":"a","version":1.5})",
       "error: invalid type: floating point `1.5`, expected u32"},
      {"created_at as a number", outcome<AppVersion>, version_text(R"(,"created_at":5})"),
       "error: invalid type: integer `5`, expected a string"},
      {"empty registry app", outcome<RegistryApp>, "{}", "error: missing field `app`"},
      {"current version true", outcome<App>,
       R"({"id":"a","name":"A","current_version":true,"created_at":"c","updated_at":"u"})",
       "error: invalid type: boolean `true`, expected u32"},
      {"installed version -1", outcome<App>,
       R"({"installed_version":-1,"id":"a","name":"A","current_version":1,"created_at":"c","updated_at":"u"})",
       "error: invalid value: integer `-1`, expected u32"},
      {"without id and name", outcome<App>, R"({"current_version":1,"created_at":"c","updated_at":"u"})",
       "error: missing field `id`"},
      {"two nulls and a text", outcome<App>, R"([null,null,"a"])",
       "error: invalid length 3, expected struct App with 7 elements"},
      {"an icon of any shape passed over", outcome<App>,
       R"({"icon":{"asset":[1,{"x":null}]},"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})",
       R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})"},
      {"origin with a version key", outcome<App>,
       R"({"origin":{"store_url":"s","store_app_id":"x","release":1,"digest":"d","version":2}})",
       "error: unknown field `version`, expected one of `store_url`, `store_app_id`, `release`, `digest`"},
      {"origin keys in another order, release 0", outcome<decl::StoreOrigin>,
       R"({"digest":"d","release":0,"store_app_id":"x","store_url":"s"})",
       R"({"store_url":"s","store_app_id":"x","release":0,"digest":"d"})"},
      {"origin release at the top of its range", outcome<decl::StoreOrigin>, R"(["s","x",4294967295,"d"])",
       R"({"store_url":"s","store_app_id":"x","release":4294967295,"digest":"d"})"},
      {"origin release as a text", outcome<decl::StoreOrigin>, R"(["s","x","3","d"])",
       "error: invalid type: string \"3\", expected u32"},
      {"origin release 3.0", outcome<decl::StoreOrigin>, R"(["s","x",3.0,"d"])",
       "error: invalid type: floating point `3.0`, expected u32"},
      {"origin of three values", outcome<decl::StoreOrigin>, R"(["s","x",3])",
       "error: invalid length 3, expected struct StoreOrigin with 4 elements"},
      {"origin digest null", outcome<decl::StoreOrigin>, R"(["s","x",3,null])",
       "error: invalid type: null, expected a string"},
  };
  // The row's name goes into the failure message, and the remaining rows still run.
  for (const Case& c : cases) EXPECT_EQ(c.run(c.in), c.out) << c.name;
}

// The body of an install reply: exactly `app` and `unchanged`, then only white space.
TEST(AppRecords, InstallReplies) {
  // The registry app as a server may send it, with the short definition.
  const std::string app = R"({"app":{"id":"a","name":"A","current_version":1,"created_at":"c","updated_at":"u"},"version":)" +
                          version_text(R"(,"created_at":"c"})") + "}";
  // The same app with the definition's defaults filled in; nothing else differs from the input.
  const std::string written_app =
      R"({"app":{"id":"a","name":"A","current_version":1,"created_at":"c","updated_at":"u"},"version":)" +
      version_text(R"(,"created_at":"c"})", kWrittenDefinition) + "}";
  // No function column is needed, as each row reads the same type. The row with a fault inside the
  // app has an empty app and an empty version: `app` comes first in the text, so the error names
  // its `id` and the version is not reached.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"both keys", R"({"app":)" + app + R"(,"unchanged":false})", R"({"app":)" + written_app + R"(,"unchanged":false})"},
      {"keys in the other order, white space after", R"({"unchanged":true,"app":)" + app + "} \n",
       R"({"app":)" + written_app + R"(,"unchanged":true})"},
      {"positional", "[" + app + ",true]", R"({"app":)" + written_app + R"(,"unchanged":true})"},
      {"a third key", R"({"app":)" + app + R"(,"unchanged":false,"warnings":[]})",
       "error: unknown field `warnings`, expected `app` or `unchanged`"},
      {"without unchanged", R"({"app":)" + app + "}", "error: missing field `unchanged`"},
      {"without both", "{}", "error: missing field `app`"},
      {"positional of one", "[" + app + "]", "error: invalid length 1, expected struct DeviceInstallReply with 2 elements"},
      {"unchanged null", R"({"app":)" + app + R"(,"unchanged":null})", "error: invalid type: null, expected a boolean"},
      {"a second value after it", R"({"app":)" + app + R"(,"unchanged":false} {})", "error: trailing characters"},
      {"a fault inside the app", R"({"app":{"app":{},"version":{}},"unchanged":false})", "error: missing field `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<DeviceInstallReply>(c.in), c.out) << c.name;
}

// Reads the short form, writes it, and reads the written form. The second read meets the
// spelled-out defaults that the first had to fill in, so equality shows that both ways lead to the
// same value.
TEST(AppRecords, RegistryAppReadsBackEqual) {
  const std::string text = R"({"app":{"id":"a","name":"A","current_version":1,"created_at":"c","updated_at":"u"},"version":)" +
                           version_text(R"(,"created_at":"c"})") + "}";
  auto first = codec::from_text<RegistryApp>(text);
  // Stops the test on a failed read, since the next lines dereference the result.
  ASSERT_TRUE(first) << first.error().message;
  auto again = codec::from_text<RegistryApp>(codec::to_text(*first));
  ASSERT_TRUE(again) << again.error().message;
  // The defaulted comparison covers every member, including the nested definition.
  EXPECT_EQ(*first, *again);
  // Two reads that both lost the definition's content would still be equal, so one known value is
  // checked as well.
  EXPECT_EQ(again->version.definition.id, "a");
}

}  // namespace
}  // namespace qv::registry
