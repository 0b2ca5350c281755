// The replies of storage writes and resets and the body of a refused write, read from text as the
// core receives them: what each form gives and the fault each refused body names.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/storage/account_preferences.h"
#include "contract/storage/storage_records.h"

namespace qv::storage {
namespace {

// Turns one read into a single string a table row can compare. A body that is taken gives "= " and
// the record written back, so the row shows what was kept and what was dropped. A refused body
// gives only the error's message, with no line or column.
template <class T>
std::string outcome(std::string_view text) {
  auto r = codec::from_text<T>(text);
  return r ? "= " + codec::to_text(*r) : r.error().message;
}

// The three bodies treat absent parts differently. A write reply must hold a text revision, so
// `{}` and null both fail. A reset reply takes either as none and writes null back. A conflict
// also writes a null current_revision but leaves out an error it does not have. Undeclared keys
// are skipped with their whole value, such as `"at":{"x":[1]}`. Arrays fill the fields in order:
// `["r"]` is enough for a conflict, `[]` is not although `{}` is, and the third value in
// `["r",null,1]` gives "trailing characters".
TEST(StorageReplyReading, WriteResetAndConflictBodies) {
  // Joined into both the input and the expected text of the "conflict as revision and error" row,
  // so its keys must stand in the order the writer gives them, or that row fails.
  const std::string error = R"({"id":"E","code":"conflict","message":"m","details":["current_revision=r1"]})";
  // `read` is a plain function pointer to one instantiation of outcome, which lets rows for three
  // different record types share one table. `in` and `want` are strings because some rows are
  // joined with `error` at run time.
  struct Case {
    const char* name;
    std::string (*read)(std::string_view);
    std::string in;
    std::string want;
  } cases[] = {
      {"write reply", outcome<StorageWriteReply>, R"({"revision":"r2","at":{"x":[1]}})", R"(= {"revision":"r2"})"},
      {"write reply as one value", outcome<StorageWriteReply>, R"(["r2"])", R"(= {"revision":"r2"})"},
      {"write revision as a number", outcome<StorageWriteReply>, R"({"revision":2})",
       "invalid type: integer `2`, expected a string"},
      {"write reply without revision", outcome<StorageWriteReply>, "{}", "missing field `revision`"},
      {"write revision null", outcome<StorageWriteReply>, R"({"revision":null})", "invalid type: null, expected a string"},
      {"write revision twice", outcome<StorageWriteReply>, R"({"revision":"a","revision":"b"})",
       "duplicate field `revision`"},
      {"write reply as an empty array", outcome<StorageWriteReply>, "[]",
       "invalid length 0, expected struct StorageWriteReply with 1 element"},
      {"reset reply without revision", outcome<StorageResetReply>, "{}", R"(= {"revision":null})"},
      {"reset revision null", outcome<StorageResetReply>, R"({"revision":null})", R"(= {"revision":null})"},
      {"reset revision null, then given again", outcome<StorageResetReply>, R"({"revision":null,"revision":"r"})",
       "duplicate field `revision`"},
      {"reset reply as an empty array", outcome<StorageResetReply>, "[]",
       "invalid length 0, expected struct StorageResetReply with 1 element"},
      {"reset reply as a text", outcome<StorageResetReply>, R"("r")", R"(invalid type: string "r", expected struct StorageResetReply)"},
      {"conflict without anything", outcome<StorageConflictBody>, "{}", R"(= {"current_revision":null})"},
      {"conflict with an undeclared key", outcome<StorageConflictBody>, R"({"current_revision":"r","trace":{"a":[1]}})",
       R"(= {"current_revision":"r"})"},
      {"conflict as one text", outcome<StorageConflictBody>, R"(["r"])", R"(= {"current_revision":"r"})"},
      {"conflict as revision and error", outcome<StorageConflictBody>, R"(["r",)" + error + "]",
       R"(= {"current_revision":"r","error":)" + error + "}"},
      {"conflict error null", outcome<StorageConflictBody>, R"({"current_revision":"r","error":null})",
       R"(= {"current_revision":"r"})"},
      {"conflict as an empty array", outcome<StorageConflictBody>, "[]",
       "invalid length 0, expected struct StorageConflict with 2 elements"},
      {"conflict as a text", outcome<StorageConflictBody>, R"("r")",
       R"(invalid type: string "r", expected struct StorageConflict)"},
      {"conflict of three values", outcome<StorageConflictBody>, R"(["r",null,1])", "trailing characters"},
      {"conflict error of an unknown kind", outcome<StorageConflictBody>,
       R"({"current_revision":"r","error":{"code":"Conflict","message":"m"}})",
       "unknown variant `Conflict`, expected one of `invalid_request`, `unauthorized`, `not_found`, "
       "`invalid_app_definition`, `unsupported_app`, `permission_denied`, `not_granted`, `path_outside_root`, "
       "`conflict`, `login_required`, `binding_conflict`, `io`, `server`, `unavailable`, `invalid_name`, "
       "`file_busy`, `trash_unavailable`"},
  };
  // The body is read here, inside the loop, and the row's name is printed when the texts differ. A
  // mismatch does not stop the later rows.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.in), c.want) << c.name;
}

// Only declared keys are checked for repeats: `account_id` may come twice, while a second
// `default_message_app_id` is refused even when the first was null. The default app may be absent
// and is then written as null, but the asked apps must be given. The array form needs all three
// values, with null standing for no default. The order of the asked apps is kept, `["b","a"]`
// staying as it is. `1e2` is refused although it equals 100, because an exponent makes it a
// floating point number.
TEST(StorageReplyReading, AccountPreferencesAsAWholeReplyBody) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"no default app", R"({"revision":3,"asked_message_app_ids":[]})",
       R"(= {"revision":3,"default_message_app_id":null,"asked_message_app_ids":[]})"},
      {"further keys, one of them twice", R"({"account_id":"u","revision":3,"updated_at":1,"asked_message_app_ids":["b","a"],"account_id":"v"})",
       R"(= {"revision":3,"default_message_app_id":null,"asked_message_app_ids":["b","a"]})"},
      {"followed by white space and line breaks", "{\"revision\":3,\"asked_message_app_ids\":[]}\r\n \n",
       R"(= {"revision":3,"default_message_app_id":null,"asked_message_app_ids":[]})"},
      {"followed by a second value", R"({"revision":3,"asked_message_app_ids":[]} {})", "trailing characters"},
      {"the asked apps twice", R"({"revision":3,"asked_message_app_ids":[],"asked_message_app_ids":["a"]})",
       "duplicate field `asked_message_app_ids`"},
      {"the default twice, the first null", R"({"revision":3,"default_message_app_id":null,"default_message_app_id":"a"})",
       "duplicate field `default_message_app_id`"},
      {"only the revision and the default", R"({"revision":3,"default_message_app_id":"a"})",
       "missing field `asked_message_app_ids`"},
      {"three values, the second null", R"([3,null,["a"]])",
       R"(= {"revision":3,"default_message_app_id":null,"asked_message_app_ids":["a"]})"},
      {"two values", R"([3,"a"])", "invalid length 2, expected struct AccountPreferences with 3 elements"},
      {"a revision with an exponent", R"({"revision":1e2,"asked_message_app_ids":[]})",
       "invalid type: floating point `100.0`, expected u64"},
  };
  // Each row uses the same record type, so the table needs no reader pointer and names the type
  // once here.
  for (const Case& c : cases) EXPECT_EQ(outcome<AccountPreferences>(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace qv::storage
