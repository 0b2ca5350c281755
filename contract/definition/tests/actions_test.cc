// Actions: the order in which the forms are tried, what each record accepts, and what is written
// back.
#include <gtest/gtest.h>

#include "contract/definition/actions.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

using testing::from_content;
using testing::from_text;
using testing::from_value;

// The one message for any failed read of Actions. The reason inside a record is lost: a lowercase
// `get` in a call gives this text, while CallSpec read alone names the unknown variant.
constexpr const char* kActionsMismatch = "data did not match any variant of untagged enum Actions";

// One input with its outcome. The `= ` in front of the written form keeps a successful read apart
// from a failure text, so both kinds of result fit in one string comparison.
struct Case {
  const char* json;
  const char* expected;  // "= <written>" or the failure text
};

TEST(Actions, FormsAreTriedInOrderAndWrittenBack) {
  // A bare action takes fewer members than a step in a list: `set_state` with `value` reads only
  // inside a list. Arrays are also positional records, so `["category"]` becomes a bare
  // `set_state`, and `["confirm",{"x":1}]`, having two elements, becomes `client` with `args`. In
  // `[["abc"]]` the outer array is the list and the inner one a positional step. Null differs by
  // member: `args`, `wait` and `body` drop it, `value` keeps it, and `query` refuses it. One bad
  // step refuses the whole list.
  const Case cases[] = {
      {R"({"set_state":"category"})", R"(= {"set_state":"category"})"},
      {R"({"set_state":"a","value":1})", kActionsMismatch},
      {R"([{"set_state":"a","value":1}])", R"(= [{"set_state":"a","value":1}])"},
      {R"({"call":{"permission":"core_profiler","method":"POST","path":"/benchmark"}})", kActionsMismatch},
      {R"([{"call":{"permission":"core_profiler","method":"POST","path":"/benchmark"}},{"refresh":["profile"]}])",
       R"(= [{"call":{"permission":"core_profiler","method":"POST","path":"/benchmark"}},{"refresh":["profile"]}])"},
      {R"({"open_url":{"item":"url"}})", R"(= {"open_url":{"item":"url"}})"},
      {R"([{"open_url":{"item":"url"}}])", kActionsMismatch},
      {R"({"copy_text":{"item":"target"}})", R"(= {"copy_text":{"item":"target"}})"},
      {"[]", "= []"},
      {R"(["category"])", R"(= {"set_state":"category"})"},
      {R"(["confirm",{"x":1}])", R"(= {"client":"confirm","args":{"x":1}})"},
      {R"({"client":"confirm_delete"})", R"(= {"client":"confirm_delete"})"},
      {R"({"client":"confirm_delete","args":null})", R"(= {"client":"confirm_delete"})"},
      {R"({"client":"x","extra":1})", kActionsMismatch},
      {R"({"refresh":[]})", kActionsMismatch},
      {R"([{"refresh":[]}])", R"(= [{"refresh":[]}])"},
      {R"([{"refresh":["a","b"],"wait":null}])", R"(= [{"refresh":["a","b"]}])"},
      {R"([{"refresh":["a"],"wait":"no"}])", kActionsMismatch},
      {R"([{"refresh":"profile"}])", kActionsMismatch},
      {R"([{"refresh":["a"]},{"bogus":1}])", kActionsMismatch},
      {R"([{"set_state":"conversation","value":null}])", R"(= [{"set_state":"conversation","value":null}])"},
      {R"([{"set_state":"conversation"}])", R"(= [{"set_state":"conversation"}])"},
      {R"([{"shell.import_app":{}}])", R"(= [{"shell.import_app":{}}])"},
      {R"([{"shell.import_app":[]}])", R"(= [{"shell.import_app":{}}])"},
      {R"([{"shell.import_app":null}])", kActionsMismatch},
      {R"([{"shell.import_app":{"x":1}}])", kActionsMismatch},
      {R"([["abc"]])", R"(= [{"set_state":"abc"}])"},
      {R"([[["p","GET","/x"]]])", R"(= [{"refresh":["p","GET","/x"]}])"},
      {R"([{"call":{"permission":"p","method":"get","path":"/x"}}])", kActionsMismatch},
      {R"([{"call":{"permission":"p","method":"GET","path":"/x","query":null}}])", kActionsMismatch},
      {R"([{"call":{"permission":"p","method":"GET","path":null,"query":{"b":1,"a":2},"body":null}}])",
       R"(= [{"call":{"permission":"p","method":"GET","path":null,"query":{"a":2,"b":1}}}])"},
      {R"([{"worker":{"action":"run","args":null}}])", R"(= [{"worker":{"action":"run"}}])"},
      {R"([{"worker":{"args":{"state":"x"}}}])", kActionsMismatch},
      {R"([{"set_storage":{"entry":"notes","doc":{"state":"selected_doc"},"value":null}}])",
       R"(= [{"set_storage":{"entry":"notes","doc":{"state":"selected_doc"},"value":null}}])"},
      {R"([{"set_storage":{"entry":"notes","doc":5}}])", kActionsMismatch},
      {R"([{"store.install":{"permission":"store","server":{"state":"s"},"id":{"item":"id"},"release":{"item":"release"},"replace":false}}])",
       R"(= [{"store.install":{"permission":"store","server":{"state":"s"},"id":{"item":"id"},"release":{"item":"release"}}}])"},
      {R"([{"store.install":["store","s","app","1",true]}])",
       R"(= [{"store.install":{"permission":"store","server":"s","id":"app","release":"1","replace":true}}])"},
      {R"([{"store.remove":{"permission":"store","id":{"item":"id"}},"confirm":true}])", kActionsMismatch},
      {R"([{"refresh":["a"],"call":{"permission":"p","method":"GET","path":"/"}}])", kActionsMismatch},
      {R"({"pick_files":{"accept":[],"client":"load"}})", R"(= {"pick_files":{"accept":[],"multiple":false,"client":"load"}})"},
      {R"({"save_file":{"suggested_name":null,"mime":"text/plain","client":"save"}})",
       R"(= {"save_file":{"suggested_name":null,"mime":"text/plain","client":"save"}})"},
      {R"({"save_file":{"mime":"text/plain","client":"save"}})", kActionsMismatch},
      {"null", kActionsMismatch},
      // The dialogs, the link and the copy are objects only, at the top and as steps: an array in their
      // place (a list nested once too often, a bare dialog record) is no positional form of them.
      {R"([[{"expr":"$x"}]])", kActionsMismatch},
      {R"([{"accept":[],"client":"c"}])", kActionsMismatch},
      {R"([{"suggested_name":null,"mime":"text/plain","client":"save"}])", kActionsMismatch},
      {R"([[{"accept":[],"client":"c"}]])", kActionsMismatch},
      {R"([[{"suggested_name":null,"mime":"text/plain","client":"save"}]])", kActionsMismatch},
      {R"([["$x"]])", R"(= [{"set_state":"$x"}])"},
      {R"([{"pick_files":{"accept":[],"client":"c"}},{"copy_text":{"expr":"$x"}}])",
       R"(= [{"pick_files":{"accept":[],"multiple":false,"client":"c"}},{"copy_text":{"expr":"$x"}}])"},
      {R"([{"save_file":{"suggested_name":null,"mime":"text/plain","client":"save"}}])",
       R"(= [{"save_file":{"suggested_name":null,"mime":"text/plain","client":"save"}}])"},
  };
  // Each case goes through both read paths, which must agree on the result and on the failure
  // text. The label in the message tells which of the two differed.
  for (const auto& c : cases) {
    EXPECT_EQ(from_value<Actions>(c.json), c.expected) << "value: " << c.json;
    EXPECT_EQ(from_content<Actions>(c.json), c.expected) << "content: " << c.json;
  }
}

TEST(Actions, FromTextTheMismatchCarriesAPosition) {
  // The position is the end of the text: the closing brace is its 27th character. The mismatch is
  // known only once the whole value has been read, so the column does not point at the extra
  // `value` member.
  EXPECT_EQ(from_text<Actions>(R"({"set_state":"a","value":1})"), std::string(kActionsMismatch) + " at line 1 column 27");
}

TEST(ActionRecords, ReadOnTheirOwnReportTheirOwnMessages) {
  // The records are read by themselves here because Actions would replace these messages with its
  // own mismatch text. `path` is present, so only the absent `method` is reported.
  EXPECT_EQ(from_content<CallSpec>(R"({"permission":"p","path":"/x"})"), "missing field `method`");
  EXPECT_EQ(from_content<CallSpec>(R"({"permission":"p","method":"get","path":"/x"})"),
            "unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`");
  // A method may also be written as an object with the method's name as its key, but the content
  // must be null. An empty object is refused, as the next checks show against `{"GET":null}`,
  // which reads and is written back as the plain string.
  EXPECT_EQ(from_value<CallSpec>(R"({"permission":"p","method":{"GET":{}},"path":"/x"})"),
            "invalid type: map, expected unit");
  EXPECT_EQ(from_value<CallSpec>(R"({"permission":"p","method":{"GET":null},"path":"/x"})"),
            R"(= {"permission":"p","method":"GET","path":"/x"})");
  // The same bad method inside a list of actions: the precise message from the record does not
  // reach the caller.
  EXPECT_EQ(from_value<Actions>(R"([{"call":{"permission":"p","method":{"GET":{}},"path":"/x"}}])"), kActionsMismatch);
  // A positional record that is too short names the record and its full length. Here `release` is
  // missing at index 3.
  EXPECT_EQ(from_content<StoreInstallSpec>(R"(["store","s","app"])"),
            "invalid length 3, expected struct StoreInstallSpec with 5 elements");
  // One element too many gives a different message from one too few, and the wording also depends
  // on the read path: this one speaks of elements in sequence, while the value path below asks for
  // fewer elements in array.
  EXPECT_EQ(from_content<StoreInstallSpec>(R"(["store","s","app","1",true,1])"),
            "invalid length 6, expected 5 elements in sequence");
  // A flag may be left out, but null does not count as left out. The numbers in the other members
  // are accepted because those slots take literals.
  EXPECT_EQ(from_content<StoreInstallSpec>(R"({"permission":"store","server":1,"id":1,"release":1,"replace":null})"),
            "invalid type: null, expected a boolean");
  EXPECT_EQ(from_content<StoreRemoveSpec>(R"({"permission":"store","id":1,"force":true})"),
            "unknown field `force`, expected one of `permission`, `id`, `allow_custom`");
  // The wrapper around a step is strict as well, so a second key beside `store.remove` is refused
  // rather than ignored.
  EXPECT_EQ(from_content<StoreRemoveAction>(R"({"store.remove":{"permission":"store","id":1},"confirm":true})"),
            "unknown field `confirm`, expected `store.remove`");
  EXPECT_EQ(from_content<StoreInstallAction>(R"({"store.install":null})"),
            "invalid type: null, expected struct StoreInstallSpec");
  EXPECT_EQ(from_content<ShellImportSpec>(R"({"x":1})"), "unknown field `x`, there are no fields");
  EXPECT_EQ(from_content<ShellImportSpec>("null"), "invalid type: null, expected struct ShellImportSpec");
  // The object form must hold `state` alone; an extra key makes it match neither form.
  EXPECT_EQ(from_content<StringOrStateRef>(R"({"state":"a","x":1})"),
            "data did not match any variant of untagged enum StringOrStateRef");
  // `accept` has no default, although an empty list is accepted when it is written out.
  EXPECT_EQ(from_value<PickFilesSpec>(R"({"client":"load"})"), "missing field `accept`");
  // By name `multiple` can be left out, but by position it cannot be skipped: `client` is the
  // third element, so two elements are too few.
  EXPECT_EQ(from_value<PickFilesSpec>(R"([[],true])"), "invalid length 2, expected struct PickFilesSpec with 3 elements");
  EXPECT_EQ(from_value<PickFilesSpec>(R"({"accept":[],"multiple":null,"client":"x"})"), "invalid type: null, expected a boolean");
  EXPECT_EQ(from_value<PickFilesSpec>(R"({"accept":[],"Multiple":true,"client":"x"})"),
            "unknown field `Multiple`, expected one of `accept`, `multiple`, `client`");
  // Missing `extensions` read as an empty list, by name and by position, and the empty list is
  // written out. Null is refused, since the default applies only to an absent member.
  EXPECT_EQ(from_value<FileAccept>(R"({"mime":"text/plain"})"), R"(= {"mime":"text/plain","extensions":[]})");
  EXPECT_EQ(from_value<FileAccept>(R"(["text/plain"])"), R"(= {"mime":"text/plain","extensions":[]})");
  EXPECT_EQ(from_value<FileAccept>(R"({"mime":"text/plain","extensions":null})"), "invalid type: null, expected a sequence");
  // `suggested_name` may be null but must be present, so leaving it out is an error and not the
  // same as null.
  EXPECT_EQ(from_value<SaveFileSpec>(R"({"mime":"a","client":"b"})"), "missing field `suggested_name`");
  EXPECT_EQ(from_value<CopyTextAction>("{}"), "missing field `copy_text`");
  EXPECT_EQ(from_value<CopyTextAction>("[]"), "invalid length 0, expected struct Fields with 1 element");
  // Too many elements on the value path: the message gives the length found and not the record's
  // name.
  EXPECT_EQ(from_value<OpenUrlAction>(R"([1,2])"), "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(from_value<PickFilesAction>(R"({"pick_files":{"accept":[],"client":"x"},"save_file":1})"),
            "unknown field `save_file`, expected `pick_files`");
  // `on_click` is required. With it present, the list form of the actions and the non-ASCII label
  // come back unchanged.
  EXPECT_EQ(from_value<GroupAction>(R"({"key":"retry","label":"다시 받기"})"), "missing field `on_click`");
  EXPECT_EQ(from_value<GroupAction>(R"({"key":"retry","label":"다시 받기","on_click":[{"refresh":["catalog","detail"]}]})"),
            R"(= {"key":"retry","label":"다시 받기","on_click":[{"refresh":["catalog","detail"]}]})");
}

}  // namespace
}  // namespace qv::def
