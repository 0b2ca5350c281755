// The registry's answers as the core reads them from a whole reply body (the registry app of an
// upload, a worker's reply, the pairing replies) and the upload body as it goes out.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/registry/app_records.h"
#include "contract/registry/connection_info.h"
#include "contract/registry/pairing_records.h"
#include "contract/registry/transfer_records.h"
#include "contract/registry/worker_reply.h"
#include "platform/json/reader.h"

namespace qv::registry {
namespace {

// Reads a T and writes it back, so a success shows what the record really kept: members in
// declared order, defaults filled in, passed-over members gone. A failure yields the message
// behind "error: ", which keeps it distinct from any JSON text.
template <class T>
std::string outcome(std::string_view text) {
  auto r = codec::from_text<T>(text);
  // The message may end in a position, which is left on. The tables below therefore compare only
  // the start of an outcome.
  if (!r) return "error: " + r.error().message;
  return codec::to_text(*r);
}

// These two records are spliced into the RegistryApp rows. The white space row reads both
// successfully, so the errors in the other rows come from what surrounds or replaces them.
const std::string kApp = R"({"id":"a","name":"A","current_version":1,"created_at":"c","updated_at":"u"})";
const std::string kVersion =
    R"({"app_id":"a","version":1,"created_at":"c","definition":{"id":"a","name":"A","requires":{"blocks":1},"ui":{"type":"text","value":"x"}}})";

// Faults are reported in reading order: a second `app` fails as a duplicate although `version` is
// missing too, and a fault inside the app surfaces with its own message instead of one about the
// outer record. An array that is too short gives its length, while one that is too long stops
// after two elements and reports what trails.
TEST(RegistryReplies, RegistryAppFailures) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;  // the start of the outcome
  } cases[] = {
      {"empty object names the first field", "{}", "error: missing field `app`"},
      {"array of one app", "[" + kApp + "]", "error: invalid length 1, expected struct RegistryApp with 2 elements"},
      {"array of three", "[" + kApp + "," + kVersion + ",1]", "error: trailing characters"},
      {"a text", R"("a")", "error: invalid type: string \"a\", expected struct RegistryApp"},
      {"null", "null", "error: invalid type: null, expected struct RegistryApp"},
      {"repeated app", R"({"app":)" + kApp + R"(,"app":)" + kApp + "}", "error: duplicate field `app`"},
      {"a second document", R"({"app":)" + kApp + R"(,"version":)" + kVersion + "} {}", "error: trailing characters"},
      {"white space around", " \n{\"app\":" + kApp + ",\"version\":" + kVersion + "}\r\n\t", "{\"app\":{\"id\":\"a\""},
      {"a fault inside the app", R"({"app":{"id":"a"},"version":)" + kVersion + "}", "error: missing field `name`"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome<RegistryApp>(c.in);
    // Cutting got to the length of want ignores a position or the rest of a long record. An
    // outcome shorter than want still fails, since substr then returns all of it.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.name << ": " << got;
  }
}

// A connection entry of the connections snapshot: held content, a parsed value and text agree,
// except that only held content takes `{}` beside a kind's name.
TEST(RegistryReplies, ConnectionEntriesFromEverySource) {
  // Runs one text through three routes and joins the outcomes in a fixed order: held content,
  // parsed value, text. Each row of the table spells out all three, so a difference between routes
  // has to be written down.
  auto through = [](std::string_view text) {
    std::string out;
    auto content = codec::content_from_text(text);
    // A row that is not readable JSON yields "bad fixture", which matches no expected outcome, so
    // a typing slip in the table cannot pass for a decoding error.
    if (!content) return std::string("bad fixture");
    // The content is given away here, so the two later routes start again from the text.
    auto c = codec::from_content<ConnectionInfo>(std::move(*content));
    out += c ? "ok" : "error: " + c.error().message;
    auto v = json::parse(text);
    if (!v) return std::string("bad fixture");
    auto p = codec::from_value<ConnectionInfo>(*v);
    out += p ? " | ok" : " | error: " + p.error().message;
    auto t = codec::from_text<ConnectionInfo>(text);
    // Only this route adds a position, and it is cut off so that the same fault reads the same in
    // all three places.
    out += t ? " | ok" : " | error: " + t.error().message.substr(0, t.error().message.find(" at line "));
    return out;
  };
  // The end of the unknown variant message. It starts inside a backquote because the rows supply
  // the opening one, giving "expected `relay` or `oauth`".
  const char* kinds = "relay` or `oauth`";
  // A kind may be a bare name or an object with the name as its key and null beside it. In the
  // array form the first four elements are name, kind, base_url and writable, and the rest of the
  // eight may be left off: four elements read, while three stop before `writable` and report
  // length 3. Member names are matched by exact case, so `Name` does not count as a repeat of
  // `name`.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {R"({"name":"n","kind":"relay","base_url":"u","writable":false})", "ok | ok | ok"},
      {R"({"name":"n","kind":{"oauth":null},"base_url":"u","writable":false,"rating":5})", "ok | ok | ok"},
      // Names that only resemble members are passed over, however often they come.
      {R"({"Name":1,"name":"n","kind":"relay","path":[1],"base-url":{},"base_url":"u","writable":false,"path":null,"Paths":"x"})",
       "ok | ok | ok"},
      {R"({"name":"n","kind":{"oauth":{}},"base_url":"u","writable":false})",
       "ok | error: invalid type: map, expected unit | error: invalid type: map, expected unit"},
      {R"({"name":"n","kind":{"oauth":1},"base_url":"u","writable":false})",
       "error: invalid type: integer `1`, expected unit | error: invalid type: integer `1`, expected unit | "
       "error: invalid type: integer `1`, expected unit"},
      {R"({"name":"n","kind":"ftp","base_url":"u","writable":false})", std::string("error: unknown variant `ftp`, expected `") + kinds +
                                                          " | error: unknown variant `ftp`, expected `" + kinds +
                                                          " | error: unknown variant `ftp`, expected `" + kinds},
      {R"({"name":"n","base_url":"u","writable":false})", "error: missing field `kind` | error: missing field `kind` | error: missing field `kind`"},
      // `writable` has no default, and only true or false stand for it.
      {R"({"name":"n","kind":"relay","base_url":"u"})",
       "error: missing field `writable` | error: missing field `writable` | error: missing field `writable`"},
      {R"({"name":"n","kind":"relay","base_url":"u","writable":"true"})",
       "error: invalid type: string \"true\", expected a boolean | error: invalid type: string \"true\", expected a boolean | "
       "error: invalid type: string \"true\", expected a boolean"},
      {R"({"name":"n","kind":"relay","base_url":"u","writable":1})",
       "error: invalid type: integer `1`, expected a boolean | error: invalid type: integer `1`, expected a boolean | "
       "error: invalid type: integer `1`, expected a boolean"},
      {R"(["n","relay","u"])",
       "error: invalid length 3, expected struct ConnectionInfo with 8 elements | error: invalid length 3, expected "
       "struct ConnectionInfo with 8 elements | error: invalid length 3, expected struct ConnectionInfo with 8 elements"},
      {R"(["n","relay","u",true])", "ok | ok | ok"},
  };
  // The comparison is exact, unlike in the other tables, because `through` has already removed the
  // positions.
  for (const Case& c : cases) EXPECT_EQ(through(c.in), c.want) << c.in;
}

// Both members have defaults, so `{}` and `[]` are complete replies. A default covers absence
// only: null is a valid result, since result takes any JSON value, but null entries are refused
// because a sequence is expected. This record also refuses members it does not declare, where
// ConnectionInfo passes over them.
TEST(RegistryReplies, WorkerInvokeReply) {
  struct Case {
    const char* name;
    const char* in;
    // Defaults are written out and not omitted, so an absent result and a null one give the same
    // text and cannot be told apart after reading.
    const char* want;
  } cases[] = {
      {"empty object", "{}", R"({"result":null,"updated_entries":[]})"},
      {"empty array", "[]", R"({"result":null,"updated_entries":[]})"},
      {"array of one", R"([{"k":1}])", R"({"result":{"k":1},"updated_entries":[]})"},
      {"array of two", R"([1,["e"]])", R"({"result":1,"updated_entries":["e"]})"},
      {"array of three", R"([1,[],2])", "error: trailing characters"},
      {"result as an array", R"({"result":[1,"x",null]})", R"({"result":[1,"x",null],"updated_entries":[]})"},
      {"result as a text", R"({"result":"done","updated_entries":["a","b"]})",
       R"({"result":"done","updated_entries":["a","b"]})"},
      {"result null", R"({"result":null})", R"({"result":null,"updated_entries":[]})"},
      {"a member it does not declare", R"({"result":1,"updated":[]})",
       "error: unknown field `updated`, expected `result` or `updated_entries`"},
      {"entries null", R"({"updated_entries":null})", "error: invalid type: null, expected a sequence"},
      {"an entry that is a number", R"({"updated_entries":["a",1]})", "error: invalid type: integer `1`, expected a string"},
      {"repeated result", R"({"result":1,"result":2})", "error: duplicate field `result`"},
      {"a number", "7", "error: invalid type: integer `7`, expected struct WorkerInvokeReply"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome<WorkerInvokeReply>(c.in);
    const std::string want = c.want;
    // The start is enough for errors, whose position may follow. For a success the wanted text is
    // a whole object, so the start already covers every member.
    EXPECT_EQ(got.substr(0, want.size()), want) << c.name << ": " << got;
  }
}

// A poll reply is chosen by its `status`, wherever that stands in the object, and then only the
// members of the chosen variant count. Pending therefore drops a device_id and token, while
// approved needs both and reports the first one missing. Variant names are matched by exact case.
TEST(RegistryReplies, PairingReplies) {
  struct Case {
    // Printed when a row fails, since several inputs differ by only one member or digit.
    const char* name;
    // A pointer to one instance of `outcome`, which lets a single table mix poll and start
    // replies. The type is picked per row and the loop need not know it.
    std::string (*run)(std::string_view);
    // In the array form of a poll reply the status comes first and is not counted among the
    // variant's own elements: ["approved","d"] is reported as length 1 of 2. An empty array has no
    // status at all, so it fails like an object without one.
    const char* in;
    // The interval rows mark the edges of u32: 4294967295 is kept, 4294967296 and -1 are invalid
    // values. 5.0 and 5e0 are refused as floating point although they are whole numbers, because
    // the way the number is written decides its type. Some error texts are cut short on purpose of
    // the comparison, which looks at the start only.
    const char* want;
  } cases[] = {
      {"pending", outcome<PairPollReply>, R"({"status":"pending"})", R"({"status":"pending"})"},
      {"pending passes over further members", outcome<PairPollReply>, R"({"interval":3,"status":"pending"})",
       R"({"status":"pending"})"},
      {"approved", outcome<PairPollReply>, R"({"status":"approved","device_id":"d","token":"t"})",
       R"({"status":"approved","device_id":"d","token":"t"})"},
      {"approved without its token", outcome<PairPollReply>, R"({"status":"approved","device_id":"d"})",
       "error: missing field `token`"},
      {"an unknown status", outcome<PairPollReply>, R"({"status":"denied"})",
       "error: unknown variant `denied`, expected `pending` or `approved`"},
      {"no status", outcome<PairPollReply>, R"({"device_id":"d"})", "error: missing field `status`"},
      {"poll reply as a text", outcome<PairPollReply>, R"("pending")",
       "error: invalid type: string \"pending\", expected internally tagged enum PairPollReply"},
      {"start reply", outcome<PairStartReply>,
       R"({"device_code":"dc","user_code":"123456","expires_at":"2026-12-18T10:00:00Z","interval_secs":3})",
       R"({"device_code":"dc","user_code":"123456","expires_at":"2026-12-18T10:00:00Z","interval_secs":3})"},
      {"start reply with a negative interval", outcome<PairStartReply>,
       R"({"device_code":"dc","user_code":"1","expires_at":"e","interval_secs":-1})",
       "error: invalid value: integer `-1`, expected u32"},
      {"start reply as an array of one", outcome<PairStartReply>, R"(["dc"])",
       "error: invalid length 1, expected struct PairStartReply with 4 elements"},
      {"start reply members in another order, with others passed over", outcome<PairStartReply>,
       R"({"interval_secs":5,"x":[1,{"a":2}],"user_code":"u","expires_at":"e","device_code":"dc","y":{}})",
       R"({"device_code":"dc","user_code":"u","expires_at":"e","interval_secs":5})"},
      {"largest interval", outcome<PairStartReply>,
       R"({"device_code":"dc","user_code":"u","expires_at":"e","interval_secs":4294967295})",
       R"({"device_code":"dc","user_code":"u","expires_at":"e","interval_secs":4294967295})"},
      {"interval one past u32", outcome<PairStartReply>,
       R"({"device_code":"dc","user_code":"u","expires_at":"e","interval_secs":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {"interval with a fraction", outcome<PairStartReply>,
       R"({"device_code":"dc","user_code":"u","expires_at":"e","interval_secs":5.0})",
       "error: invalid type: floating point `5.0`, expected u32"},
      {"interval with an exponent", outcome<PairStartReply>,
       R"({"device_code":"dc","user_code":"u","expires_at":"e","interval_secs":5e0})",
       "error: invalid type: floating point `5.0`, expected u32"},
      {"interval as a text", outcome<PairStartReply>,
       R"({"device_code":"dc","user_code":"u","expires_at":"e","interval_secs":"5"})",
       "error: invalid type: string \"5\", expected u32"},
      {"start reply missing two names the first", outcome<PairStartReply>, R"({"device_code":"dc","expires_at":"e"})",
       "error: missing field `user_code`"},
      {"start reply with a repeated code", outcome<PairStartReply>,
       R"({"device_code":"dc","device_code":"dc","user_code":"u","expires_at":"e","interval_secs":5})",
       "error: duplicate field `device_code`"},
      {"start reply as an array of four", outcome<PairStartReply>, R"(["dc","u","e",5])",
       R"({"device_code":"dc","user_code":"u","expires_at":"e","interval_secs":5})"},
      {"start reply as an array of three", outcome<PairStartReply>, R"(["dc","u","e"])",
       "error: invalid length 3, expected struct PairStartReply with 4 elements"},
      {"start reply as an array of five", outcome<PairStartReply>, R"(["dc","u","e",5,6])", "error: trailing characters"},
      {"null expiry", outcome<PairStartReply>,
       R"({"device_code":"dc","user_code":"u","expires_at":null,"interval_secs":5})",
       "error: invalid type: null, expected a string"},
      {"a second document after the reply", outcome<PairStartReply>,
       R"({"device_code":"dc","user_code":"u","expires_at":"e","interval_secs":5} {})", "error: trailing characters"},
      {"status last", outcome<PairPollReply>, R"({"device_id":"d","token":"t","status":"approved"})",
       R"({"status":"approved","device_id":"d","token":"t"})"},
      {"pending with the approval's members", outcome<PairPollReply>,
       R"({"status":"pending","device_id":"d","token":"t"})", R"({"status":"pending"})"},
      {"status with a capital", outcome<PairPollReply>, R"({"status":"Approved"})",
       "error: unknown variant `Approved`, expected `pending` or `approved`"},
      {"status as a number", outcome<PairPollReply>, R"({"status":1})", "error: invalid type: integer `1`"},
      {"approved without either field", outcome<PairPollReply>, R"({"status":"approved"})",
       "error: missing field `device_id`"},
      {"approved passes over further members", outcome<PairPollReply>,
       R"({"status":"approved","device_id":"d","name":"PC","token":"t"})", R"({"status":"approved","device_id":"d","token":"t"})"},
      {"approved with a repeated token", outcome<PairPollReply>,
       R"({"status":"approved","device_id":"d","token":"t","token":"t"})", "error: duplicate field `token`"},
      {"status twice", outcome<PairPollReply>, R"({"status":"pending","status":"pending"})",
       "error: duplicate field `status`"},
      {"empty array", outcome<PairPollReply>, "[]", "error: missing field `status`"},
      {"approved as an array", outcome<PairPollReply>, R"(["approved","d","t"])",
       R"({"status":"approved","device_id":"d","token":"t"})"},
      {"pending as an array", outcome<PairPollReply>, R"(["pending"])", R"({"status":"pending"})"},
      {"pending as an array with more", outcome<PairPollReply>, R"(["pending",1])", "error: invalid length"},
      {"approved as an array of one text", outcome<PairPollReply>, R"(["approved","d"])",
       "error: invalid length 1, expected struct variant PairPollReply::Approved with 2 elements"},
  };
  for (const Case& c : cases) {
    // Calls the row's own instance of `outcome`; everything after this is the same for both record
    // types.
    const std::string got = c.run(c.in);
    const std::string want = c.want;
    EXPECT_EQ(got.substr(0, want.size()), want) << c.name << ": " << got;
  }
}

// The own server's export and the linked server's answer to its import.
TEST(RegistryReplies, TransferRecords) {
  // The content has b before a and must come back in that order, so a stored value passes through
  // without being sorted. There is no workspace_id here, yet the record is written back with an
  // explicit null, so the text that comes out is longer than the one that went in.
  const std::string value = R"({"app_id":"a","key":"k","kind":"json","content":{"b":1,"a":2}})";
  // `values` is the inside of the list without its brackets: an empty string gives an empty list,
  // and several values are joined by commas at the call. `layout` is raw JSON too, which lets a
  // row put null there.
  auto bundle = [](const std::string& values, const std::string& layout = "{}") {
    return R"({"assets":[],"apps":[],"layout":)" + layout + R"(,"values":[)" + values + "]}";
  };
  // The three records differ in strictness: a bundle refuses a further member such as `version`,
  // while a result passes over `took_ms`. One value without its key fails the whole bundle even
  // after three good ones, so no partial bundle comes back. An empty layout object is accepted, a
  // null one is not.
  struct Case {
    const char* name;
    // As in the pairing table, the record type travels with the row as a function pointer.
    std::string (*run)(std::string_view);
    // The row with four elements shows that array and object differ for an optional member: an
    // object may omit workspace_id, but an array must hold all five places and otherwise fails
    // with its length.
    std::string in;
    std::string want;  // the record written back, or the start of the error
  } cases[] = {
      {"bundle with an empty layout", outcome<TransferBundle>, bundle(value),
       R"({"assets":[],"apps":[],"layout":{},"values":[{"app_id":"a","key":"k","kind":"json","content":{"b":1,"a":2},"workspace_id":null}]})"},
      {"bundle without values", outcome<TransferBundle>, R"({"assets":[],"apps":[],"layout":{}})",
       "error: missing field `values`"},
      {"bundle with a further member", outcome<TransferBundle>,
       R"({"assets":[],"apps":[],"layout":{},"values":[],"version":1})",
       "error: unknown field `version`, expected one of `assets`, `apps`, `layout`, `values`"},
      {"bundle with a null layout", outcome<TransferBundle>, bundle("", "null"), "error: invalid type: null"},
      {"one bad value fails the bundle", outcome<TransferBundle>,
       bundle(value + "," + value + "," + value + R"(,{"app_id":"a","kind":"md","content":"x"})"),
       "error: missing field `key`"},
      {"value with a null workspace", outcome<TransferValue>,
       R"({"app_id":"a","key":"k","kind":"md","content":null,"workspace_id":null})",
       R"({"app_id":"a","key":"k","kind":"md","content":null,"workspace_id":null})"},
      {"value without content", outcome<TransferValue>, R"({"app_id":"a","key":"k","kind":"md"})",
       "error: missing field `content`"},
      {"value of another kind", outcome<TransferValue>, R"({"app_id":"a","key":"k","kind":"text","content":1})",
       "error: unknown variant `text`, expected `json` or `md`"},
      {"value as four elements", outcome<TransferValue>, R"(["a","k","json",1])",
       "error: invalid length 4, expected struct TransferValue with 5 elements"},
      {"result with a further member", outcome<TransferResult>, R"({"imported":2,"skipped":["app:x"],"took_ms":5})",
       R"({"imported":2,"skipped":["app:x"]})"},
      {"result with a negative count", outcome<TransferResult>, R"({"imported":-1,"skipped":[]})",
       "error: invalid value: integer `-1`, expected u32"},
      {"result with a fraction", outcome<TransferResult>, R"({"imported":1.5,"skipped":[]})",
       "error: invalid type: floating point `1.5`, expected u32"},
      {"result without skipped", outcome<TransferResult>, R"({"imported":1})", "error: missing field `skipped`"},
  };
  for (const Case& c : cases) {
    const std::string got = c.run(c.in);
    // A bundle's expected text runs to its last brace, so the start comparison still checks every
    // value in it.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.name << ": " << got;
  }
}

TEST(RegistryReplies, PairingRequestsAreOneCompactMember) {
  EXPECT_EQ(codec::to_text(PairStartRequest{"내 \"PC\""}), "{\"device_name\":\"내 \\\"PC\\\"\"}");
  EXPECT_EQ(codec::to_text(PairPollRequest{"dc"}), R"({"device_code":"dc"})");
}

TEST(RegistryReplies, UploadBodyCarriesTheDefinitionAsOneText) {
  // The definition is itself JSON text, with a line break in the middle, one at the end and
  // escaped quotes inside a name. It has to travel as an opaque string, because parsing and
  // rewriting it could lose that layout.
  const DeviceUploadRequest upload{"{\"id\":\"a\",\n\"name\":\"A \\\"B\\\"\"}\n"};
  // Escaping is applied a second time: the two characters \" inside the name become four, \\\",
  // and each line break becomes \n.
  EXPECT_EQ(codec::to_text(upload), R"({"definition_json":"{\"id\":\"a\",\n\"name\":\"A \\\"B\\\"\"}\n"})");
  // An empty definition is still written, so the member is present in every body.
  EXPECT_EQ(codec::to_text(DeviceUploadRequest{}), R"({"definition_json":""})");
  auto back = codec::from_text<DeviceUploadRequest>(codec::to_text(upload));
  // Stops the test on a failed read, since the next line dereferences the result.
  ASSERT_TRUE(back);
  // Equality after the round trip shows that both levels of escaping are undone exactly, the final
  // line break included.
  EXPECT_EQ(*back, upload);
}

}  // namespace
}  // namespace qv::registry
