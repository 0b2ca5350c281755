// The four one-member records of the actions that use the device itself (pick_files, save_file,
// copy_text, open_url): what each reads on its own, and where they stand among the forms of a whole
// action slot and of a list of actions.
#include <gtest/gtest.h>

#include "contract/definition/actions.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

using testing::from_content;
using testing::from_value;

// One row of a table: the JSON given to a record's reader, and the single text that both ways of
// reading it must produce.
struct Case {
  const char* json;
  // The "= " prefix keeps a success apart from a failure, so a row cannot pass by failing with
  // text that resembles its input.
  const char* expected;  // "= <written>" or the failure text
};

// Runs every row through both the value reader and the buffered content reader, so a table can
// hold just the inputs on which the two agree word for word. T appears in no parameter and must be
// named by the caller; N is deduced from the array, so rows can be added without keeping a count.
template <class T, std::size_t N>
void check_each(const char* record, const Case (&cases)[N]) {
  for (const Case& c : cases) {
    // The record name goes into the message because failures of all the tables are reported from
    // this same line.
    EXPECT_EQ(from_value<T>(c.json), c.expected) << record << " value: " << c.json;
    EXPECT_EQ(from_content<T>(c.json), c.expected) << record << " content: " << c.json;
  }
}

TEST(ClientActionRecords, EachReadsItsOneMemberAndNothingElse) {
  // Rows that succeed show `multiple` written as false though the input left it out. The array row
  // gives the record by position: its one element is the value of `pick_files`.
  const Case pick[] = {
      {R"({"pick_files":{"accept":[],"client":"load"}})", R"(= {"pick_files":{"accept":[],"multiple":false,"client":"load"}})"},
      {R"({"pick_files":{"accept":[],"client":"load"},"label":"열기"})", "unknown field `label`, expected `pick_files`"},
      {R"({"Pick_files":{"accept":[],"client":"load"}})", "unknown field `Pick_files`, expected `pick_files`"},
      {R"({"pick-files":{"accept":[],"client":"load"}})", "unknown field `pick-files`, expected `pick_files`"},
      {"{}", "missing field `pick_files`"},
      {R"([{"accept":[],"client":"load"}])", R"(= {"pick_files":{"accept":[],"multiple":false,"client":"load"}})"},
      {"[]", "invalid length 0, expected struct Fields with 1 element"},
      {R"({"pick_files":"load"})", "invalid type: string \"load\", expected struct PickFilesSpec"},
      {"\"pick_files\"", "invalid type: string \"pick_files\", expected struct Fields"},
  };
  check_each<PickFilesAction>("PickFilesAction", pick);
  // A longer array: the value tree reports the length against "fewer elements", buffered content
  // against the one element it wants.
  const char* two = R"([{"accept":[],"client":"a"},{"accept":[],"client":"b"}])";
  // These two checks stand outside the table because the readers word the same refusal
  // differently, and check_each expects one text for both.
  EXPECT_EQ(from_value<PickFilesAction>(two), "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(from_content<PickFilesAction>(two), "invalid length 2, expected 1 element in sequence");

  // The positional row nests two arrays: the outer one holds the record's single member, the inner
  // one the spec's members in the order suggested_name, mime, client.
  const Case save[] = {
      {R"({"save_file":{"suggested_name":"a.txt","mime":"text/plain","client":"save"}})",
       R"(= {"save_file":{"suggested_name":"a.txt","mime":"text/plain","client":"save"}})"},
      {R"({"save_file":{"suggested_name":"a.txt","mime":"text/plain","client":"save"},"x":1})",
       "unknown field `x`, expected `save_file`"},
      {"{}", "missing field `save_file`"},
      {R"([["a.txt","text/plain","save"]])", R"(= {"save_file":{"suggested_name":"a.txt","mime":"text/plain","client":"save"}})"},
      {R"({"save_file":1})", "invalid type: integer `1`, expected struct SaveFileSpec"},
      {"7", "invalid type: integer `7`, expected struct Fields"},
  };
  check_each<SaveFileAction>("SaveFileAction", save);

  // Any value is a binding: what is no binding reference becomes a literal.
  const Case copy[] = {
      {R"({"copy_text":"안녕"})", R"(= {"copy_text":"안녕"})"},
      {R"({"copy_text":12})", R"(= {"copy_text":12})"},
      {R"({"copy_text":null})", R"(= {"copy_text":null})"},
      {R"({"copy_text":{"text":"x"}})", R"(= {"copy_text":{"text":"x"}})"},
      {R"({"copy_text":{"item":"id"}})", R"(= {"copy_text":{"item":"id"}})"},
      {R"({"copy_text":"a","open_url":"b"})", "unknown field `open_url`, expected `copy_text`"},
      {R"({"Copy_text":"a"})", "unknown field `Copy_text`, expected `copy_text`"},
      {"{}", "missing field `copy_text`"},
      {R"(["a"])", R"(= {"copy_text":"a"})"},
      {"null", "invalid type: null, expected struct Fields"},
  };
  // A null counts as a given value here: `{"copy_text":null}` reads and is written back as null,
  // while `{}` fails for the missing member.
  check_each<CopyTextAction>("CopyTextAction", copy);

  const Case open[] = {
      {R"({"open_url":"https://example.com"})", R"(= {"open_url":"https://example.com"})"},
      {R"({"open_url":{"state":"link"}})", R"(= {"open_url":{"state":"link"}})"},
      {R"({"open_url":"https://example.com","label":"x"})", "unknown field `label`, expected `open_url`"},
      {"{}", "missing field `open_url`"},
      {"[]", "invalid length 0, expected struct Fields with 1 element"},
      {"true", "invalid type: boolean `true`, expected struct Fields"},
  };
  check_each<OpenUrlAction>("OpenUrlAction", open);
}

// A lone `open_url` is refused as an Action yet accepted as Actions, so the slot takes it as a
// form of its own, beside a single action and a list.
TEST(ClientActionRecords, OpenUrlFillsAWholeSlotButIsNoElementOfAList) {
  // An untagged read that matches no form names just the enumeration.
  // `{"copy_text":"a","label":"x"}` therefore gives this general text, where CopyTextAction read
  // alone would name the unknown field.
  constexpr const char* kActionMismatch = "data did not match any variant of untagged enum Action";
  constexpr const char* kActionsMismatch = "data did not match any variant of untagged enum Actions";
  const Case single[] = {
      {R"({"open_url":"https://example.com"})", kActionMismatch},
      {R"({"copy_text":"a"})", R"(= {"copy_text":"a"})"},
      {R"({"pick_files":{"accept":[],"client":"load"}})", R"(= {"pick_files":{"accept":[],"multiple":false,"client":"load"}})"},
      {R"({"save_file":{"suggested_name":"a","mime":"text/plain","client":"save"}})",
       R"(= {"save_file":{"suggested_name":"a","mime":"text/plain","client":"save"}})"},
      {R"({"copy_text":"a","label":"x"})", kActionMismatch},
  };
  check_each<Action>("Action", single);
  // One element that is no Action fails the whole list, and the message names Actions, not the
  // element. A list that reads keeps its order and is written as a list.
  const Case slot[] = {
      {R"({"open_url":"https://example.com"})", R"(= {"open_url":"https://example.com"})"},
      {R"([{"open_url":"https://example.com"}])", kActionsMismatch},
      {R"([{"copy_text":"a"},{"set_state":"x"}])", R"(= [{"copy_text":"a"},{"set_state":"x"}])"},
      {R"({"open_url":"https://example.com","x":1})", kActionsMismatch},
      {"{}", kActionsMismatch},
  };
  check_each<Actions>("Actions", slot);
}

}  // namespace
}  // namespace qv::def
