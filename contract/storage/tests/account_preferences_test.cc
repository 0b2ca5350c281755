// The account preferences record as devices read it from buffered events and the shared shell state,
// and as the server writes it.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/storage/account_preferences.h"

namespace qv::storage {
namespace {

// Buffers the text first and reads the record from that buffer, so the error texts carry no line
// or column. The result is "ok " and the record written back, or the error. A fixture that does
// not parse gets a prefix that no expected text has, so it cannot pass by accident.
std::string from_buffered(std::string_view text) {
  auto content = codec::content_from_text(text);
  if (!content) return "bad fixture: " + content.error().text();
  auto r = codec::from_content<AccountPreferences>(std::move(*content));
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

// An object may leave out `default_message_app_id`, which comes back as null, but the array form
// needs all three elements: `[4,null]` fails with length 2. Too few elements names the record, too
// many names only the count. 18446744073709551615 is the largest u64 and must survive unrounded.
// When two required members are missing, the first declared one, `revision`, is reported.
TEST(AccountPreferencesRecord, ReadFromContent) {
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {R"({"revision":0,"asked_message_app_ids":[]})",
       R"(ok {"revision":0,"default_message_app_id":null,"asked_message_app_ids":[]})"},
      {R"({"revision":18446744073709551615,"default_message_app_id":null,"asked_message_app_ids":["b","a"],"x":1})",
       R"(ok {"revision":18446744073709551615,"default_message_app_id":null,"asked_message_app_ids":["b","a"]})"},
      {R"([4,"notes",["notes"]])", R"(ok {"revision":4,"default_message_app_id":"notes","asked_message_app_ids":["notes"]})"},
      {R"([4,null])", "invalid length 2, expected struct AccountPreferences with 3 elements"},
      {"[4]", "invalid length 1, expected struct AccountPreferences with 3 elements"},
      {R"([4,null,[],0])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"revision":-1,"asked_message_app_ids":[]})", "invalid value: integer `-1`, expected u64"},
      {R"({"revision":1.0,"asked_message_app_ids":[]})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"revision":"1","asked_message_app_ids":[]})", R"(invalid type: string "1", expected u64)"},
      {R"({"revision":1})", "missing field `asked_message_app_ids`"},
      {R"({"default_message_app_id":"a"})", "missing field `revision`"},
      {R"({"revision":1,"asked_message_app_ids":null})", "invalid type: null, expected a sequence"},
      {R"({"revision":1,"asked_message_app_ids":["a",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"revision":1,"revision":2,"asked_message_app_ids":[]})", "duplicate field `revision`"},
      {"null", "invalid type: null, expected struct AccountPreferences"},
  };
  // The input is printed with a mismatch to identify the row, and the remaining rows still run.
  for (const Case& c : cases) EXPECT_EQ(from_buffered(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace qv::storage
