// The client and worker sections and the small client-side records, read and written back.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/block.h"
#include "contract/definition/chat_client.h"
#include "platform/json/reader.h"

namespace qv::def {
namespace {

// "ok: <written text>" or the reader's failure text.
template <class T>
std::string round_trip(std::string_view text) {
  // The text reader runs first and its failure is returned at once, so the failure texts in the
  // tables below are its own wording, not the value reader's.
  auto r = codec::from_text<T>(text);
  if (!r) return r.error().text();
  // Reached once the text reader has accepted the input, so parsing it again is expected to
  // succeed. The value reader has to accept it too, but its result is not compared: the written
  // text comes from the first read. A refusal here gets a prefix that no row expects, which makes
  // the row fail.
  auto v = codec::from_value<T>(json::parse(text).value());
  if (!v) return "value reader refused: " + v.error().text();
  return "ok: " + codec::to_text(*r);
}

struct Case {
  const char* input;
  // Matched as a prefix, so "ok: " alone asks for acceptance without checking the written form,
  // and a failure row may stop before the rest of the message. An empty text would match any
  // result.
  const char* expected;  // "ok: ..." or the start of the failure text
};

// T is named by the caller, since the rows carry text alone. The message prints input, result and
// expectation because all rows report from the same line.
template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string got = round_trip<T>(c.input);
    EXPECT_TRUE(got.starts_with(c.expected)) << c.input << "\n  got: " << got << "\n want: " << c.expected;
  }
}

TEST(ClientDeclaration, ReadingAndWrittenForm) {
  // By position, `runtime` and `entry` are enough: one element fails with length 1, two succeed.
  // The last two rows mark the upper end: 14 elements are read, and a fifteenth is refused as
  // trailing characters even though it is null. Null is not treated alike everywhere:
  // `http_permissions` takes it, `channels` does not.
  check<ClientDecl>({
      {R"({"runtime":"javascript","entry":{"id":"main","version":1}})",
       R"(ok: {"runtime":"javascript","entry":{"id":"main","version":1},"inputs":{},"outputs":{},"actions":[],)"
       R"("commands":{},"state_keys":[],"storage_entries":[]})"},
      {R"(["javascript",{"id":"main","version":1}])", "ok: "},
      {R"(["javascript"])", "invalid length 1"},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"channel":["a"]})", "unknown field `channel`"},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"channels":null})", "invalid type: null"},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"http_permissions":null})", "ok: "},
      {R"({"runtime":{"javascript":null},"entry":{"id":"m","version":1}})", "ok: "},
      {R"({"runtime":"JavaScript","entry":{"id":"m","version":1}})", "unknown variant `JavaScript`"},
      {R"({"runtime":{"javascript":null,"x":1},"entry":{"id":"m","version":1}})", "expected value"},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"channels":["chat"]})",
       R"(ok: {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{},"channels":["chat"],)"},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"outputs":{"o":{"default":null}}})",
       R"(ok: {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{"o":{"default":null}})"},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"outputs":{"o":{}}})", "missing field `default`"},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"capabilities":["share","receive_message"]})",
       "ok: "},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"capabilities":["SHARE"]})",
       "unknown variant `SHARE`, expected one of `share`, `keep_awake`, `instructions`, `context_capture`, "
       "`receive_message`"},
      {"5", "invalid type: integer `5`, expected struct ClientDecl"},
      {R"({"http_permissions":[]})", "missing field `runtime`"},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"http_permissions":[]})",
       R"(ok: {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{},"actions":[],)"
       R"("commands":{},"state_keys":[],"storage_entries":[],"http_permissions":[]})"},
      // A name given twice inside the inputs map keeps the later binding; the member given twice fails.
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{"a":"x","a":"y"}})",
       R"(ok: {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{"a":"y"})"},
      {R"({"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"inputs":{}})",
       "duplicate field `inputs`"},
      {R"(["javascript",{"id":"m","version":1},{},{},[],[],{},[],[],null,null,null,null,null])", "ok: "},
      {R"(["javascript",{"id":"m","version":1},{},{},[],[],{},[],[],null,null,null,null,null,null])",
       "trailing characters"},
  });
}

TEST(ClientDeclaration, OutputsAndDeviceStorageForms) {
  // A `default` of null is a given value and is written back, unlike a missing one. In `[[1,2]]`
  // the outer array is the record by position and the inner one is the default itself, so the
  // result is the list 1, 2.
  check<ClientOutput>({
      {R"({"default":null})", R"(ok: {"default":null})"},
      {"{}", "missing field `default`"},
      {"[]", "invalid length 0, expected struct ClientOutput with 1 element"},
      {R"([[1,2]])", R"(ok: {"default":[1,2]})"},
  });
  // The length failure names both members, although the object form can do without `scope`.
  check<DeviceStorage>({
      {R"({"prefixes":[]})", R"(ok: {"prefixes":[]})"},
      {R"({"prefixes":null})", "invalid type: null, expected a sequence"},
      {R"([["a/","b/"],"window"])", R"(ok: {"prefixes":["a/","b/"],"scope":"window"})"},
      {"[]", "invalid length 0, expected struct DeviceStorage with 2 elements"},
      {R"({"prefixes":[],"scope":"device"})", "unknown variant `device`, expected `app` or `window`"},
  });
}

// The expected text of the "app" row includes the closing brace, so the prefix match also proves
// that no `scope` follows `prefixes`.
TEST(ClientDeclaration, DeviceStorageScopeIsWrittenOnlyWhenWindow) {
  check<DeviceStorage>({
      {R"({"prefixes":["p/"],"scope":"app"})", R"(ok: {"prefixes":["p/"]})"},
      {R"({"prefixes":["p/"],"scope":"window"})", R"(ok: {"prefixes":["p/"],"scope":"window"})"},
      {R"({"scope":"window"})", "missing field `prefixes`"},
  });
}

TEST(ChatClientLink, FourRequiredNames) {
  // Leaving out the last name is enough to fail the read: the link has no default for
  // `on_attachment`. An extra member is refused with the full list of accepted names.
  check<ChatClient>({
      {R"({"channel":"conversation","on_send":"send","on_cancel":"cancel","on_attachment":"attachment"})",
       R"(ok: {"channel":"conversation","on_send":"send","on_cancel":"cancel","on_attachment":"attachment"})"},
      {R"({"channel":"c","on_send":"s","on_cancel":"x"})", "missing field `on_attachment`"},
      {R"({"channel":"c","on_send":"s","on_cancel":"x","on_attachment":"a","label":"l"})",
       "unknown field `label`, expected one of `channel`, `on_send`, `on_cancel`, `on_attachment`"},
  });
}

TEST(WorkerDeclaration, ReadingAndWrittenForm) {
  // The `timeout_secs` rows cover the edges of an unsigned 32-bit number: 0 is accepted, -1 is
  // below the range, and 4294967296 is one more than the largest value, 4294967295. Null there
  // means absent. An empty description of a secret is kept as "", while an absent one stays
  // unwritten. A webhook given as `[]` reads like one with no members, but a third element is more
  // than its two places hold.
  check<WorkerDecl>({
      {R"({"runtime":"python3","code":"print_it"})", R"(ok: {"runtime":"python3","code":"print_it"})"},
      {R"({"runtime":"python","code":"x"})", "unknown variant `python`, expected `python3`"},
      {R"({"runtime":"python3","code":"x","interval_secs":5})", "unknown field `interval_secs`"},
      {R"({"runtime":"python3","code":"x","schedule":{"interval_secs":10}})", "missing field `enabled_entry`"},
      {R"({"runtime":"python3","code":"x","webhook":{"token_secret":"t"}})",
       R"(ok: {"runtime":"python3","code":"x","webhook":{"token_secret":"t"}})"},
      // An absent token secret reads as the empty text; the definition checks refuse it.
      {R"({"runtime":"python3","code":"x","webhook":{"enabled_entry":"on"}})",
       R"(ok: {"runtime":"python3","code":"x","webhook":{"enabled_entry":"on","token_secret":""}})"},
      {R"({"runtime":"python3","code":"x","webhook":{"token_secret":null}})", "invalid type: null"},
      {R"({"runtime":"python3","code":"x","secrets":[{"id":"a","description":""},{"id":"b"}]})",
       R"(ok: {"runtime":"python3","code":"x","secrets":[{"id":"a","description":""},{"id":"b"}]})"},
      {R"({"runtime":"python3","code":"x","timeout_secs":0})", "ok: "},
      {"[]", "invalid length 0"},
      // Empty lists and absent parts are left out; null is absent for the parts, refused for the lists.
      {R"({"runtime":"python3","code":"x","schedule":null,"webhook":null,"calls":[],"watch_entries":[],"actions":[],"secrets":[]})",
       R"(ok: {"runtime":"python3","code":"x"})"},
      {R"({"runtime":"python3","code":"x","calls":null})", "invalid type: null, expected a sequence"},
      {R"({"runtime":"python3","code":"x","secrets":null})", "invalid type: null, expected a sequence"},
      {R"({"runtime":{"python3":null},"code":"x","webhook":[]})",
       R"(ok: {"runtime":"python3","code":"x","webhook":{"token_secret":""}})"},
      {R"({"runtime":"python3","code":"x","webhook":["on","t","more"]})", "trailing characters"},
      {R"({"runtime":"python3","code":"x","schedule":{"interval_secs":10,"jitter_secs":null,"enabled_entry":"on"}})",
       R"(ok: {"runtime":"python3","code":"x","schedule":{"interval_secs":10,"enabled_entry":"on"}})"},
      {R"({"runtime":"python3","code":"x","timeout_secs":null})", R"(ok: {"runtime":"python3","code":"x"})"},
      {R"({"runtime":"python3","code":"x","timeout_secs":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"runtime":"python3","code":"x","timeout_secs":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"code":"x"})", "missing field `runtime`"},
  });
  // Neither member is required, so the empty object and the empty array both read, and the token
  // secret is written even when empty.
  check<WorkerWebhookDecl>({
      {"{}", R"(ok: {"token_secret":""})"},
      {"[]", R"(ok: {"token_secret":""})"},
      {R"({"token_secret":"t","url":"u"})", "unknown field `url`, expected `enabled_entry` or `token_secret`"},
  });
  // The places are interval_secs, jitter_secs, enabled_entry, and a skipped jitter needs a null to
  // hold its place. In `[60,"on"]` the text lands in the jitter place and fails as a number; in
  // `[60,5]` the 5 is taken as jitter and the array ends before the required entry, hence length
  // 2.
  check<WorkerScheduleDecl>({
      {R"([60,null,"on"])", R"(ok: {"interval_secs":60,"enabled_entry":"on"})"},
      {R"([60,"on"])", "invalid type: string \"on\", expected u32"},
      {R"([60,5])", "invalid length 2, expected struct WorkerScheduleDecl with 3 elements"},
      {R"({"enabled_entry":"on"})", "missing field `interval_secs`"},
  });
  // `["k"]` may stop after the id because the description is optional; `[]` fails because the id
  // is not. A null description counts as absent and is not written back.
  check<WorkerSecretDecl>({
      {R"({"id":"k"})", R"(ok: {"id":"k"})"},
      {R"({"id":"k","description":null})", R"(ok: {"id":"k"})"},
      {"[]", "invalid length 0, expected struct WorkerSecretDecl with 2 elements"},
      {R"(["k"])", R"(ok: {"id":"k"})"},
      {R"({"id":"k","value":"v"})", "unknown field `value`, expected `id` or `description`"},
  });
}

// Enumerations read from a bare name or from an object with that name as its one key and null as
// content; both are written back as the bare name. A second key is refused even when it is itself
// a valid name.
TEST(CanvasFit, ReadFromContentAndNames) {
  check<CanvasFit>({
      {R"("cover")", R"(ok: "cover")"},
      {R"({"cover":null})", R"(ok: "cover")"},
      {R"("fill")", "unknown variant `fill`, expected `contain` or `cover`"},
      {R"({"cover":null,"contain":null})", "expected value"},
  });
  // The name has to match exactly, letter case included.
  check<ConversationProtocol>({
      {R"("conversation-v1")", R"(ok: "conversation-v1")"},
      {R"("CONVERSATION-V1")", "unknown variant `CONVERSATION-V1`, expected `conversation-v1`"},
  });
}

}  // namespace
}  // namespace qv::def
