// The fields of every operation as the request reader takes them: presence in the object and the array
// form, the value kinds, the nested records and the exact failure texts, one row per case.
#include <gtest/gtest.h>

#include <string>

#include "contract/core_request/core_request.h"
#include "platform/json/reader.h"

namespace qv::core_request {
namespace {

// The call reader puts this in front of a failure, and the rows append the reader's own text to
// it. It is a std::string rather than a literal so that `w + "..."` concatenates. Inside the JSON
// of the rows, "w" is just a window id and has nothing to do with this constant.
const std::string w = "invalid args `request` for command `core`: ";

// The call's failure text for a request, or "" when it reads.
std::string failure_of(std::string_view request_json) {
  auto v = json::parse(request_json);
  EXPECT_TRUE(static_cast<bool>(v)) << request_json;
  // EXPECT_TRUE has noted the failure but lets the function go on, so it must leave before *v is
  // used. The text it returns is not empty, hence a row with malformed JSON cannot pass as one
  // that reads.
  if (!v) return "unparsed";
  json::Value args = json::Value::object();
  // The request is moved, not copied, into the arguments. The prefix of the rows names this
  // argument and the `core` command, so the request has to go in through the wrapper.
  args["request"] = std::move(*v);
  auto r = read_core_request_call(&args);
  return r ? std::string() : r.error();
}

// `request` may be a bare pointer because the rows hold string literals, which live for the whole
// program. A request built at run time needs an owning std::string instead, as in the tables of
// std::string pairs further down.
struct Case {
  const char* request;
  std::string failure;  // "" when it reads
};

// Works on the half-open range from begin to end. A row that fails is reported with its request
// and the loop goes on, so one run shows the other wrong rows too.
void check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(failure_of(c->request), c->failure) << c->request;
}
// Needs the array itself, since std::begin and std::end take the length from its type; a pointer
// would not compile. Rows can be added to a table without keeping a count.
#define CHECK_CASES(cases) check(std::begin(cases), std::end(cases))

CoreRequest read_ok(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(static_cast<bool>(v)) << text;
  // Goes through read_core_request, without the command's arguments around the request, since the
  // callers look at the fields of the result. Text that does not parse is replaced by a JSON null,
  // which keeps an empty parse result from being dereferenced.
  auto r = read_core_request(v ? *v : json::Value());
  EXPECT_TRUE(static_cast<bool>(r)) << text << ": " << (r ? "" : r.error());
  // On failure the caller gets a StateGet request. EXPECT has then already marked the test as
  // failed, and a caller that asks for another operation's record is working on the wrong one, so
  // the first message is the one to look at.
  return r ? std::move(*r) : CoreRequest(StateGet{});
}

// The array form carries the op name in element 0 and the fields after it in declared order; the
// lengths in the failure texts leave the op out. So ["desktop.shortcut.move","s1",4] is a length
// of 2 against 3 elements, and ["workspace.create"] a length of 0 against "1 element", in the
// singular. Field names belong to their own operation: `column` reads in desktop.shortcut.move and
// is unknown in desktop.shortcut.add.
TEST(CoreRequestFields, WorkspacesDesktopsAndShortcuts) {
  // The bounds of i64 are tried from both sides: -9223372036854775808 reads, 9223372036854775808
  // is one too many for the positive side. A value of the wrong form is an "invalid type" (2.5, or
  // "2" in quotes), while an integer outside the range is an "invalid value". The reader judges
  // kind, not content: an empty name reads, and so does "x" as data_base64.
  const Case cases[] = {
      {R"({"op":"workspace.create","name":""})", ""},
      {R"({"op":"workspace.create"})", w + "missing field `name`"},
      {R"({"op":"workspace.create","name":null})", w + "invalid type: null, expected a string"},
      {R"({"op":"workspace.create","name":"a","workspace_id":"x"})",
       w + "unknown field `workspace_id`, expected `name`"},
      {R"({"op":"desktop.shortcut.move","shortcut_id":"s","column":2.5,"row":0})",
       w + "invalid type: floating point `2.5`, expected i64"},
      {R"({"op":"desktop.shortcut.move","shortcut_id":"s","column":"2","row":0})",
       w + R"(invalid type: string "2", expected i64)"},
      {R"({"op":"desktop.shortcut.move","shortcut_id":"s","column":0,"row":9223372036854775808})",
       w + "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"desktop.shortcut.move","shortcut_id":"s","column":0,"row":-9223372036854775808})", ""},
      {R"(["desktop.shortcut.move","s1",4,0])", ""},
      {R"(["desktop.shortcut.move","s1",4])",
       w + "invalid length 2, expected struct variant CoreRequest::DesktopShortcutMove with 3 elements"},
      {R"({"op":"desktop.shortcut.move","shortcut_id":"s","column":0,"row":0,"x":1})",
       w + "unknown field `x`, expected one of `shortcut_id`, `column`, `row`"},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":"gif","data_base64":"x"})", ""},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":"PNG","data_base64":"x"})",
       w + "unknown variant `PNG`, expected one of `html`, `svg`, `png`, `webp`, `jpeg`, `gif`, `javascript`, "
           "`woff2`, `ttf`, `otf`"},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":{"webp":null},"data_base64":"x"})", ""},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":{"webp":{}},"data_base64":"x"})", ""},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":{},"data_base64":"x"})",
       w + "invalid value: map, expected map with a single key"},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":{"png":null,"jpeg":null},"data_base64":"x"})",
       w + "invalid value: map, expected map with a single key"},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":{"png":0},"data_base64":"x"})",
       w + "invalid type: integer `0`, expected unit"},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":2,"data_base64":"x"})",
       w + "invalid type: integer `2`, expected string or map"},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":null,"data_base64":"x"})",
       w + "invalid type: null, expected string or map"},
      {R"(["desktop.wallpaper.upload","d","png"])",
       w + "invalid length 2, expected struct variant CoreRequest::DesktopWallpaperUpload with 3 elements"},
      {R"({"op":"desktop.delete","desktop_id":"d","name":"n"})", w + "unknown field `name`, expected `desktop_id`"},
      {R"({"op":"desktop.shortcut.add","desktop_id":"d","app_id":"a","column":1,"row":1})",
       w + "unknown field `column`, expected `desktop_id` or `app_id`"},
      {R"(["desktop.rename","d"])",
       w + "invalid length 1, expected struct variant CoreRequest::DesktopRename with 2 elements"},
      {R"(["workspace.create"])",
       w + "invalid length 0, expected struct variant CoreRequest::WorkspaceCreate with 1 element"},
  };
  // An enumeration such as `format` is read from its exact name or from a map with that name as
  // its single key and null or {} as the value, so {"webp":{}} reads like "webp". Both {} and a
  // map of two keys fail on the key count, {"png":0} fails on the value, and the number 2 is no
  // position here but a wrong type. The known names in an unknown-field text are worded by their
  // number: one alone, two joined by "or", three or more after "one of".
  CHECK_CASES(cases);
}

// Three kinds of absent member meet here. `server_url` may be left out or null; `query` must be
// there and be a map, so null fails; `event` must be there but takes a plain null. Making a field
// optional, or required, changes which of these rows read. The array form keeps to the same rule
// for the event: ["client.command","w","n"] lacks it and fails.
TEST(CoreRequestFields, AppsLinksAndClients) {
  // Too few and too many elements are told apart by wording. A short array names the variant and
  // its full number of fields, optional ones included: ["client.blob_put","w"] lacks just the key
  // but is measured against 4 elements. A long one says how many it would take:
  // ["link.start","a","b"] has 2 where 1 is the most, and ["link.unlink",null] has 1 where nothing
  // may follow the op, not even a null.
  const Case cases[] = {
      {R"({"op":"link.start"})", ""},
      {R"({"op":"link.start","server_url":null})", ""},
      {R"(["link.start"])", ""},
      {R"(["link.start","https://a.example"])", ""},
      {R"(["link.start","a","b"])", w + "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"link.cancel","x":1})", w + "unknown field `x`, there are no fields"},
      {R"(["link.unlink"])", ""},
      {R"(["link.unlink",null])", w + "invalid length 1, expected 0 elements in sequence"},
      {R"({"op":"client.http_read","window_id":"w","permission":"p","path":"/"})", w + "missing field `query`"},
      {R"({"op":"client.http_read","window_id":"w","permission":"p","path":"/","query":null})",
       w + "invalid type: null, expected a map"},
      {R"({"op":"client.http_read","window_id":"w","permission":"p","path":"/","query":{}})", ""},
      {R"({"op":"client.http_read","window_id":"w","permission":"p","path":"/","query":{},"x":1})",
       w + "unknown field `x`, expected one of `window_id`, `permission`, `path`, `query`"},
      {R"({"op":"client.blob_put","window_id":"w","key":"k"})", ""},
      {R"(["client.blob_put","w","k"])", ""},
      {R"(["client.blob_put","w","k","f"])", ""},
      {R"(["client.blob_put","w","k",null,[1,2]])", ""},
      {R"(["client.blob_put","w"])",
       w + "invalid length 1, expected struct variant CoreRequest::ClientBlobPut with 4 elements"},
      {R"({"op":"client.blob_put","window_id":"w","key":"k","bytes":[-1]})",
       w + "invalid value: integer `-1`, expected u8"},
      {R"({"op":"client.blob_put","window_id":"w","key":"k","bytes":[1.5]})",
       w + "invalid type: floating point `1.5`, expected u8"},
      {R"({"op":"client.blob_put","window_id":"w","key":"k","bytes":"AAE="})",
       w + R"(invalid type: string "AAE=", expected a sequence)"},
      {R"({"op":"client.blob_put","window_id":"w","key":"k","bytes":[]})", ""},
      {R"({"op":"client.command","window_id":"w","name":"n","event":null})", ""},
      {R"({"op":"client.command","window_id":"w","name":"n"})", w + "missing field `event`"},
      {R"(["client.command","w","n"])",
       w + "invalid length 2, expected struct variant CoreRequest::ClientCommand with 3 elements"},
      {R"({"op":"app.icon","app_id":"a","app_version":0})", ""},
      {R"({"op":"app.icon","app_id":"a","app_version":4294967295})", ""},
      {R"({"op":"app.icon","app_id":"a","app_version":1.5})", w + "invalid type: floating point `1.5`, expected u32"},
      {R"(["app.icon","a"])", w + "invalid length 1, expected struct variant CoreRequest::AppIcon with 2 elements"},
      {R"(["app.import"])", w + "invalid length 0, expected struct variant CoreRequest::AppImport with 1 element"},
      {R"({"op":"client.blob_list","window_id":"w"})", w + "missing field `prefix`"},
      {R"(["client.release"])",
       w + "invalid length 0, expected struct variant CoreRequest::ClientRelease with 1 element"},
      {R"(["client.release","w1","w2"])", w + "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"client.release","Window_id":"w1"})", w + "unknown field `Window_id`, expected `window_id`"},
      {R"(["client.file_open","w","p"])",
       w + "invalid length 2, expected struct variant CoreRequest::ClientFileOpen with 3 elements"},
  };
  // Bytes travel as a list of numbers from 0 to 255; a base64 string such as "AAE=" is a wrong
  // type here. A bad element fails the request with that element's text: -1 as a value, 1.5 as a
  // type. In the row with `Window_id` the required `window_id` is missing as well, yet the text
  // names the unknown field, so an unknown member is reported ahead of a missing one, and names
  // must match in case.
  CHECK_CASES(cases);

  // The null keeps the place of file_id so that the list lands on `bytes`; without it the list
  // would be read as the file id. The values are the two ends of a byte and 127.
  auto put = read_ok(R"(["client.blob_put","w","k",null,[0,127,255]])");
  const auto& p = put.get<ClientBlobPut>();
  EXPECT_FALSE(p.file_id.has_value());
  // Ends the test when no bytes were read, as the next line dereferences the optional.
  ASSERT_TRUE(p.bytes.has_value());
  EXPECT_EQ(*p.bytes, (std::vector<std::uint8_t>{0, 127, 255}));
  // "b" is sent before "a" and has a number where "a" has null. Both count as entries, hence the
  // size of 2, and the first is "a", so the order of the query is that of its keys and not of the
  // request. A null value is kept and does not delete its key.
  auto query = read_ok(R"({"op":"client.http_read","window_id":"w","permission":"p","path":"/","query":{"b":1,"a":null}})");
  const auto& q = query.get<ClientHttpRead>().query;
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q.begin()->first, "a");
  // The request is a temporary that lives to the end of this statement, long enough to ask it for
  // its optional.
  EXPECT_FALSE(read_ok(R"(["link.start"])").get<LinkStart>().server_url.has_value());
}

TEST(CoreRequestFields, FilesAndExports) {
  // When more than one member is missing, the text names the first in declared order: files.mkdir
  // without `permission` and `parent` reports `permission`, and files.open with nothing but the op
  // reports `window_id`. An unknown member goes before that, so files.remove with `path` complains
  // of `path` and not of the absent `paths`. An empty string counts as present: files.list reads
  // with dir "" and fails without dir.
  const Case cases[] = {
      {R"({"op":"files.list","window_id":"w","permission":"docs","dir":""})", ""},
      {R"({"op":"files.list","window_id":"w","permission":"docs"})", w + "missing field `dir`"},
      {R"({"op":"files.list","window_id":"w","permission":"docs","dir":"","x":1})",
       w + "unknown field `x`, expected one of `window_id`, `permission`, `dir`"},
      {R"({"op":"files.write","window_id":"w","permission":"docs","path":"notes","text":""})", ""},
      {R"({"op":"files.write","window_id":"w","permission":"docs","path":"notes","text":"","expected_revision":null})",
       ""},
      {R"(["files.write","w","docs","notes","hello"])", ""},
      {R"(["files.write","w","docs","notes","hello","r1"])", ""},
      {R"(["files.write","w","docs","notes","hello","r1","x"])", w + "invalid length 6, expected 5 elements in sequence"},
      {R"(["files.write","w","docs","notes"])",
       w + "invalid length 3, expected struct variant CoreRequest::FilesWrite with 5 elements"},
      {R"({"op":"files.write","window_id":"w","permission":"docs","path":"notes"})", w + "missing field `text`"},
      {R"({"op":"files.write","window_id":"w","permission":"docs","path":"notes","text":null})",
       w + "invalid type: null, expected a string"},
      {R"({"op":"files.write","window_id":"w","permission":"docs","path":"notes","text":"","expected_revision":3})",
       w + "invalid type: integer `3`, expected a string"},
      {R"({"op":"files.read","window_id":"w","permission":"docs","path":"notes","dir":"x"})",
       w + "unknown field `dir`, expected one of `window_id`, `permission`, `path`"},
      {R"(["files.read","w","p"])",
       w + "invalid length 2, expected struct variant CoreRequest::FilesRead with 3 elements"},
      {R"({"op":"files.allow_pc","window_id":"w","permission":"docs","path":"a"})",
       w + "unknown field `path`, expected `window_id` or `permission`"},
      {R"({"op":"files.mkdir","window_id":"w","permission":"docs","name":"new"})", w + "missing field `parent`"},
      {R"({"op":"files.mkdir","window_id":"w","name":"new"})", w + "missing field `permission`"},
      {R"(["files.rename","w","docs","notes"])",
       w + "invalid length 3, expected struct variant CoreRequest::FilesRename with 4 elements"},
      {R"(["files.rename","w","docs","notes","n","x"])", w + "invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"files.move","window_id":"w","permission":"docs","paths":5,"destination":"b"})",
       w + "invalid type: integer `5`, expected a sequence"},
      {R"({"op":"files.move","window_id":"w","permission":"docs","paths":[],"destination":"b"})", ""},
      {R"({"op":"files.move","window_id":"w","permission":"docs","paths":["a",null],"destination":"b"})",
       w + "invalid type: null, expected a string"},
      {R"({"op":"files.copy","window_id":"w","permission":"docs","paths":["a"],"destination":"b","permanent":false})",
       w + "unknown field `permanent`, expected one of `window_id`, `permission`, `paths`, `destination`"},
      {R"({"op":"files.move","window_id":"w","permission":"docs","paths":["a"],"destination":null})",
       w + "invalid type: null, expected a string"},
      {R"({"op":"files.remove","window_id":"w","permission":"docs","paths":["a"]})", w + "missing field `permanent`"},
      {R"({"op":"files.remove","window_id":"w","permission":"docs","paths":["a"],"permanent":"false"})",
       w + R"(invalid type: string "false", expected a boolean)"},
      {R"({"op":"files.remove","window_id":"w","permission":"docs","paths":"a","permanent":true})",
       w + R"(invalid type: string "a", expected a sequence)"},
      {R"({"op":"files.remove","window_id":"w","permission":"docs","path":"a","permanent":true})",
       w + "unknown field `path`, expected one of `window_id`, `permission`, `paths`, `permanent`"},
      {R"(["files.remove","w","docs",["a"]])",
       w + "invalid length 3, expected struct variant CoreRequest::FilesRemove with 4 elements"},
      {R"({"op":"files.path","window_id":"w","permission":"docs","paths":["a"]})",
       w + "unknown field `paths`, expected one of `window_id`, `permission`, `path`"},
      {R"({"op":"files.open","window_id":"w","permission":"docs","path":"a","app_id":"x"})", ""},
      {R"({"op":"files.open","window_id":"w","permission":"docs","path":"a","app_id":"x","rect":null})", ""},
      {R"(["files.open","w","docs","a","x"])", ""},
      {R"(["files.open","w","docs","a","x",null])", ""},
      {R"(["files.open","w","docs","a","x",null,1])", w + "invalid length 6, expected 5 elements in sequence"},
      {R"(["files.open","w","docs","a"])",
       w + "invalid length 3, expected struct variant CoreRequest::FilesOpen with 5 elements"},
      {R"({"op":"files.open"})", w + "missing field `window_id`"},
      {R"({"op":"files.pick","window_id":"w","accept":[],"multiple":false})", ""},
      {R"({"op":"files.pick","window_id":"w","accept":[]})", w + "missing field `multiple`"},
      {R"({"op":"files.pick","window_id":"w","accept":null,"multiple":false})",
       w + "invalid type: null, expected a sequence"},
      {R"({"op":"files.pick","window_id":"w","accept":[{"mime":"text/plain"}],"multiple":true})", ""},
      {R"({"op":"files.pick","window_id":"w","accept":[{"mime":"text/plain","extensions":null}],"multiple":true})",
       w + "invalid type: null, expected a sequence"},
      {R"({"op":"files.pick","window_id":"w","accept":[[]],"multiple":true})",
       w + "invalid length 0, expected struct FileAccept with 2 elements"},
      {R"({"op":"files.pick","window_id":"w","accept":[{"mime":"a/b"},{"mimes":["a/b"]}],"multiple":true})",
       w + "unknown field `mimes`, expected `mime` or `extensions`"},
      {R"({"op":"export.truncate","window_id":"w","sink_id":"s","size":0})", ""},
      {R"({"op":"export.truncate","window_id":"w","sink_id":"s","size":-1})",
       w + "invalid value: integer `-1`, expected u64"},
      {R"({"op":"export.truncate","window_id":"w","sink_id":"s","size":1.5})",
       w + "invalid type: floating point `1.5`, expected u64"},
      {R"({"op":"export.truncate","window_id":"w","sink_id":"s","size":"1"})",
       w + R"(invalid type: string "1", expected u64)"},
      {R"(["export.begin","w","a.txt"])",
       w + "invalid length 2, expected struct variant CoreRequest::ExportBegin with 3 elements"},
  };
  // Lists are strict about their elements and lenient about their length: `paths` may be empty,
  // but a single path as a string is refused and one null among strings fails the request. In
  // FileAccept the `extensions` may be left out, yet null is refused, since the field is a list
  // with a default and not an optional. The same record as an array reads from ["text/plain"] but
  // not from [], which lacks the mime. `size` in export.truncate is a u64, so 0 reads and -1 does
  // not.
  CHECK_CASES(cases);

  auto write = read_ok(R"(["files.write","w","docs","notes","hello"])");
  // Four elements leave the revision out. It has to read as absent and not as an empty string, so
  // that a write without an expected revision can be told from one that has it.
  EXPECT_FALSE(write.get<FilesWrite>().expected_revision.has_value());
  auto open = read_ok(R"(["files.open","w","docs","a","x"])");
  EXPECT_FALSE(open.get<FilesOpen>().rect.has_value());
  // The accepted kind is given as an array of one element. It ends after the mime, and the
  // extensions come out as an empty list. The ASSERT on the size guards the index 0 used after it.
  auto pick = read_ok(R"({"op":"files.pick","window_id":"w","accept":[["text/plain"]],"multiple":true})");
  ASSERT_EQ(pick.get<FilesPick>().accept.size(), 1u);
  EXPECT_TRUE(pick.get<FilesPick>().accept[0].extensions.empty());
  // A move's body read under the copy's name is a copy with the same fields.
  auto copy = read_ok(R"({"op":"files.copy","window_id":"w","permission":"p","paths":["a","a"],"destination":"d"})");
  // A copy and a move take the same members, so the fields alone would not show a mix-up of the
  // two; the op is compared first.
  EXPECT_EQ(copy.op(), CoreOp::FilesCopy);
  // The path given twice is kept twice: the reader does not drop duplicates.
  EXPECT_EQ(copy.get<FilesCopy>().paths, (std::vector<std::string>{"a", "a"}));
}

// Comment records differ in strictness, and the rows pin down where. The bodies of create, reply
// and resolve refuse a member they do not declare, and so does `target_rect`. The window
// rectangles `bounds` and `surface_bounds` pass over an extra `k`. A refusal inside a body carries
// no path to it: the text has just the prefix and the nested record's own complaint, for example
// "unknown field `author`, expected `id` or `text`".
TEST(CoreRequestFields, Comments) {
  // A new comment's body, with `extra` put in before its end.
  auto create = [](std::string_view extra, bool with_window = true) {
    // Two objects are left open, the request and the body inside it, and the "}}" at the end
    // closes both. So `extra` lands in the body and not beside `app_id`, and it has to bring its
    // own leading comma: an `extra` of `,"image":null` gives a text that ends in `"image":null}}`.
    std::string s = R"({"op":"comment.create","app_id":"a","request":{"id":"c1","anchor":{"schema_version":1,)"
                    R"("kind":"block"},"text":"t","origin":{"kind":"personal"},"created_app_version":3,)"
                    R"("created_definition_digest":"d","created_shell_version":"1.0.0")";
    // Left out for the row that expects `source_window_id` to be missing. The other seven required
    // members are in place, so no earlier one can be reported instead.
    if (with_window) s += R"(,"source_window_id":"w")";
    s += extra;
    s += "}}";
    return s;
  };
  // These requests are built at run time, so the table owns them as std::string. A Case would hold
  // a pointer into a temporary that is gone before the loop runs. The second column is the
  // failure, "" for a request that reads.
  const std::string create_cases[][2] = {
      {create(""), ""},
      {create(R"(,"image":null)"), ""},
      {create("", false), w + "missing field `source_window_id`"},
      {create(R"(,"note":1)"),
       w + "unknown field `note`, expected one of `id`, `anchor`, `text`, `origin`, `created_app_version`, "
           "`created_definition_digest`, `created_shell_version`, `source_window_id`, `image`"},
  };
  for (const auto& c : create_cases) EXPECT_EQ(failure_of(c[0]), c[1]) << c[0];

  // In comment.capture the optional `surface_bounds` stands before the required `target_rect`. The
  // object form may leave it out, but the array form has to hold its place with null: with "w",
  // [0,0,800,600] and [1,2,3,4] the second rectangle counts as the surface and the request fails
  // at length 3. Stopping right after `bounds` fails at length 2, so the surface gets no default
  // by position. comment.list has its optional cursor at the end, and there ["comment.list","a"]
  // does read.
  const Case cases[] = {
      {R"({"op":"comment.list","app_id":"a"})", ""},
      {R"({"op":"comment.list","app_id":"a","cursor":null})", ""},
      {R"(["comment.list","a"])", ""},
      {R"(["comment.list","a","c"])", ""},
      {R"(["comment.list","a","c",1])", w + "invalid length 3, expected 2 elements in sequence"},
      {R"(["comment.list"])", w + "invalid length 0, expected struct variant CoreRequest::CommentList with 2 elements"},
      {R"({"op":"comment.list","app_id":5})", w + "invalid type: integer `5`, expected a string"},
      {R"({"op":"comment.list","cursor":"c","bogus":1})", w + "unknown field `bogus`, expected `app_id` or `cursor`"},
      {R"({"op":"comment.get","app_id":"a","id":"c","window_id":"w"})",
       w + "unknown field `window_id`, expected `app_id` or `id`"},
      {R"(["comment.delete","a","c"])", ""},
      {R"({"op":"comment.delete","app_id":"a"})", w + "missing field `id`"},
      {R"({"op":"comment.mark_sent","app_id":"a","ids":[]})", ""},
      {R"({"op":"comment.mark_sent","app_id":"a","ids":"c"})", w + R"(invalid type: string "c", expected a sequence)"},
      {R"({"op":"comment.mark_sent","app_id":"a","ids":["c",2]})", w + "invalid type: integer `2`, expected a string"},
      {R"({"op":"comment.mark_sent","app_id":"a","id":"c"})", w + "unknown field `id`, expected `app_id` or `ids`"},
      {R"({"op":"comment.reply","app_id":"a","id":"c","request":{"id":"r","text":"t","author":"x"}})",
       w + "unknown field `author`, expected `id` or `text`"},
      {R"({"op":"comment.reply","app_id":"a","id":"c","request":["r","t"]})", ""},
      {R"({"op":"comment.resolve","app_id":"a","id":"c","request":{"resolved":true}})", ""},
      {R"({"op":"comment.resolve","app_id":"a","id":"c","request":{"resolved":true,"fixed_app_version":7}})", ""},
      {R"({"op":"comment.resolve","app_id":"a","id":"c","request":{"resolved":"true"}})",
       w + R"(invalid type: string "true", expected a boolean)"},
      {R"({"op":"comment.resolve","app_id":"a","id":"c","request":{"resolved":true,"fixed_app_version":-1}})",
       w + "invalid value: integer `-1`, expected u32"},
      {R"({"op":"comment.resolve","app_id":"a","id":"c","request":{}})", w + "missing field `resolved`"},
      {R"({"op":"comment.resolve","app_id":"a","id":"c","request":[true]})", ""},
      {R"({"op":"comment.resolve","app_id":"a","id":"c","request":[]})",
       w + "invalid length 0, expected struct AppCommentResolveRequest with 2 elements"},
      {R"({"op":"comment.resolve","app_id":"a","id":"c","request":{"resolved":true,"x":1}})",
       w + "unknown field `x`, expected `resolved` or `fixed_app_version`"},
      {R"({"op":"comment.capture","window_id":"w","bounds":[0,0,800,600],"target_rect":{"x":12.5,"y":40.25,"width":0,"height":0}})",
       ""},
      {R"({"op":"comment.capture","window_id":"w","bounds":[0,0,800,600],"surface_bounds":null,"target_rect":[1,2,3,4]})",
       ""},
      {R"(["comment.capture","w",[0,0,800,600]])",
       w + "invalid length 2, expected struct variant CoreRequest::CommentCapture with 4 elements"},
      {R"(["comment.capture","w",[0,0,800,600],null,[1,2,3,4]])", ""},
      {R"(["comment.capture","w",[0,0,800,600],[1,2,3,4]])",
       w + "invalid length 3, expected struct variant CoreRequest::CommentCapture with 4 elements"},
      {R"({"op":"comment.capture","window_id":"w","bounds":null,"target_rect":[1,2,3,4]})",
       w + "invalid type: null, expected struct Rect"},
      {R"({"op":"comment.capture","window_id":"w","bounds":{"x":-8,"y":0,"width":800,"height":600,"k":[1]},"target_rect":[1,2,3,4]})",
       ""},
      {R"({"op":"comment.capture","window_id":"w","bounds":{"x":0,"y":0,"width":800.0,"height":600},"target_rect":[1,2,3,4]})",
       w + "invalid type: floating point `800.0`, expected u32"},
      {R"({"op":"comment.capture","window_id":"w","bounds":[0,0,800,600],"surface_bounds":{"x":0,"y":0,"width":1,"height":1,"k":1},"target_rect":[1,2,3,4]})",
       ""},
      {R"({"op":"comment.capture","window_id":"w","bounds":[0,0,800,600],"target_rect":{"x":1,"y":2,"width":3,"height":4,"k":1}})",
       w + "unknown field `k`, expected one of `x`, `y`, `width`, `height`"},
      {R"({"op":"comment.capture","window_id":"w","bounds":[0,0,800,600],"target_rect":{"x":"1","y":2,"width":3,"height":4}})",
       w + R"(invalid type: string "1", expected f64)"},
      {R"({"op":"comment.capture","window_id":"w","bounds":[0,0,800,600],"target_rect":[1,2,3]})",
       w + "invalid length 3, expected struct AppCommentRect with 4 elements"},
      {R"({"op":"comment.capture","window_id":"w","app_id":"a"})",
       w + "unknown field `app_id`, expected one of `window_id`, `bounds`, `surface_bounds`, `target_rect`"},
      {R"({"op":"comment.create","app_id":"a","request":{"id":"c"}})", w + "missing field `anchor`"},
      {R"({"op":"comment.create","app_id":"a","request":5})",
       w + "invalid type: integer `5`, expected struct AppCommentCreateRequest"},
  };
  // The two sorts of rectangle take different numbers. `bounds` holds integers: x may be -8, while
  // a width of 800.0 is refused as a floating point although its value is whole. `target_rect`
  // holds f64, so 12.5 and the integer 0 both read, but "1" in quotes does not. Both sorts read
  // from an array of four; a `target_rect` of three is refused.
  CHECK_CASES(cases);

  // A comment body is read as its record; a checked nested record is handed on as it was sent.
  auto resolve = read_ok(R"({"op":"comment.resolve","app_id":"a","id":"c","request":{"resolved":true}})");
  // Compares whole records: resolved true with no version, so a version that appeared by default
  // would show up here.
  EXPECT_EQ(resolve.get<CommentResolve>().request, (comments::AppCommentResolveRequest{true, std::nullopt}));
  auto capture = read_ok(R"({"op":"comment.capture","window_id":"w","bounds":[0,0,8,6],"target_rect":{"x":1,"y":2.5,"width":3,"height":4}})");
  // The reader has checked this rectangle as a record, but what it stores is a JSON value. A
  // caller that needs numbers has to read them out of it, and finds 2.5 still as a double. The
  // ASSERT lines stop the test before a null pointer from find could be dereferenced.
  const json::Value& rect = capture.get<CommentCapture>().target_rect;
  ASSERT_TRUE(rect.is_object());
  ASSERT_NE(rect.find("y"), nullptr);
  EXPECT_TRUE(rect.find("y")->is_double());
  // The surface was left out of the request, and the optional says so; no rectangle of zeros
  // stands in for it.
  EXPECT_FALSE(capture.get<CommentCapture>().surface_bounds.has_value());
}

// For JSON of free shape, absence and null can mean different things. storage.write has to carry
// `content`, and null is an accepted content. In data.act `item` may be left out and then reads as
// null, as the check at the end shows. The expected revision is optional in storage.write, but
// storage.move requires it and refuses null, so a move cannot be sent without naming one.
TEST(CoreRequestFields, ConversationsStorageAndData) {
  // The length in a failure is the position of the element that is missing, with defaulted ones
  // before it counted. ["storage.write","w","e"] sends two fields, takes `doc` by default and
  // fails at `content`, hence "length 3". Since `doc` is the third field,
  // ["storage.write","w","e",{"a":1}] offers the map as the doc and fails for want of a string;
  // ["storage.write","w","e",null,{"a":1}] puts it in the right place.
  const Case cases[] = {
      {R"({"op":"conversation.get","window_id":"w"})", ""},
      {R"({"op":"conversation.get","window_id":"w","profile":null})", ""},
      {R"(["conversation.get","w"])", ""},
      {R"({"op":"conversation.get","window_id":"w","thread_id":"t"})",
       w + "unknown field `thread_id`, expected `window_id` or `profile`"},
      {R"({"op":"conversation.history","window_id":"w"})", w + "missing field `before`"},
      {R"(["conversation.history","w"])",
       w + "invalid length 1, expected struct variant CoreRequest::ConversationHistory with 2 elements"},
      {R"({"op":"conversation.create","window_id":"w","profile":"p"})", w + "missing field `model`"},
      {R"(["conversation.create","w","m"])", ""},
      {R"({"op":"conversation.switch","window_id":"w"})", ""},
      {R"(["conversation.switch","w",null,"m"])", ""},
      {R"({"op":"conversation.send","window_id":"w","request_id":"r","text":"t"})", w + "missing field `attachments`"},
      {R"({"op":"conversation.send","window_id":"w","request_id":"r","text":"t","attachments":null})",
       w + "invalid type: null, expected a sequence"},
      {R"({"op":"conversation.send","window_id":"w","request_id":"r","text":"","attachments":[]})", ""},
      {R"({"op":"conversation.send","window_id":"w","request_id":"r","text":"t","attachments":[{"name":"a","mime":"","data_base64":"","size":3}]})",
       ""},
      {R"({"op":"conversation.send","window_id":"w","request_id":"r","text":"t","attachments":[{"name":"a","data_base64":""}]})",
       w + "missing field `mime`"},
      {R"({"op":"conversation.send","window_id":"w","request_id":"r","text":"t","attachments":[["a","text/plain","QQ=="]]})",
       ""},
      {R"({"op":"conversation.send","window_id":"w","request_id":"r","text":"t","attachments":[["a","text/plain"]]})",
       w + "invalid length 2, expected struct ConversationUpload with 3 elements"},
      {R"({"op":"conversation.send","window_id":"w","request_id":"r","text":"t","attachments":["a"]})",
       w + R"(invalid type: string "a", expected struct ConversationUpload)"},
      // The second of three fails: the whole request fails with that element's error.
      {R"({"op":"conversation.send","window_id":"w","request_id":"r","text":"t","attachments":[)"
       R"({"name":"a","mime":"m","data_base64":""},{"name":"b","mime":1,"data_base64":""},{"name":"c","mime":"m","data_base64":""}]})",
       w + "invalid type: integer `1`, expected a string"},
      {R"({"op":"storage.get","window_id":"w","entry":"e"})", ""},
      {R"({"op":"storage.get","window_id":"w","entry":"e","doc":7})", w + "invalid type: integer `7`, expected a string"},
      {R"(["storage.get","w","e"])", ""},
      {R"(["storage.get","w","e",null,1])", w + "invalid length 4, expected 3 elements in sequence"},
      {R"({"op":"storage.list","window_id":"w","entry":"e","doc":"d"})",
       w + "unknown field `doc`, expected `window_id` or `entry`"},
      {R"({"op":"storage.write","window_id":"w","entry":"e"})", w + "missing field `content`"},
      {R"({"op":"storage.write","window_id":"w","entry":"e","content":null})", ""},
      {R"({"op":"storage.write","window_id":"w","entry":"e","content":1,"expected_revision":12})",
       w + "invalid type: integer `12`, expected a string"},
      {R"(["storage.write","w","e"])",
       w + "invalid length 3, expected struct variant CoreRequest::StorageWrite with 5 elements"},
      {R"(["storage.write","w","e",null,{"a":1}])", ""},
      {R"(["storage.write","w","e",{"a":1}])", w + "invalid type: map, expected a string"},
      {R"({"op":"storage.reset","window_id":"w","entry":"e","content":1})",
       w + "unknown field `content`, expected one of `window_id`, `entry`, `doc`, `expected_revision`"},
      {R"({"op":"storage.move","window_id":"w","entry":"e","from":"a","to":"b"})",
       w + "missing field `expected_revision`"},
      {R"({"op":"storage.move","window_id":"w","entry":"e","from":"a","to":"b","expected_revision":null})",
       w + "invalid type: null, expected a string"},
      {R"(["storage.move","w","e","a","b"])",
       w + "invalid length 4, expected struct variant CoreRequest::StorageMove with 5 elements"},
      {R"({"op":"data.attach","window_id":"w","dormant":null})", w + "invalid type: null, expected a sequence"},
      {R"({"op":"data.attach","window_id":"w","dormant":["/a",3]})", w + "invalid type: integer `3`, expected a string"},
      {R"({"op":"data.refresh","window_id":"w"})", ""},
      {R"({"op":"data.refresh","window_id":"w","sources":null})", w + "invalid type: null, expected a sequence"},
      {R"(["data.refresh"])", w + "invalid length 0, expected struct variant CoreRequest::DataRefresh with 2 elements"},
      {R"(["data.refresh","w",[],"x"])", w + "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"data.refresh","window_id":"w","source":"s"})",
       w + "unknown field `source`, expected `window_id` or `sources`"},
      {R"({"op":"data.more","window_id":"w","sources":[]})", w + "unknown field `sources`, expected `window_id` or `source`"},
      {R"(["data.more","w"])", w + "invalid length 1, expected struct variant CoreRequest::DataMore with 2 elements"},
      {R"({"op":"data.read","window_id":"w","dormant":[]})", w + "unknown field `dormant`, expected `window_id`"},
      {R"({"op":"data.act","window_id":"w","pointer":"/file_drop"})", ""},
      {R"(["data.act","w","/file_drop"])", ""},
      {R"(["data.act","w"])", w + "invalid length 1, expected struct variant CoreRequest::DataAct with 5 elements"},
      {R"({"op":"data.act","pointer":"/p"})", w + "missing field `window_id`"},
      {R"({"op":"data.act","window_id":"w","pointer":"/p","modifiers":null})", ""},
      {R"({"op":"data.act","window_id":"w","pointer":"/p","modifiers":{"shift":true,"alt":false,"ctrl":false,"meta":false}})",
       ""},
      {R"({"op":"data.act","window_id":"w","pointer":"/p","modifiers":[true,false,false,false]})", ""},
      {R"({"op":"data.act","window_id":"w","pointer":"/p","modifiers":{"shift":true,"alt":false,"ctrl":false}})",
       w + "missing field `meta`"},
      {R"({"op":"data.act","window_id":"w","pointer":"/p","modifiers":{"shift":true,"alt":false,"ctrl":false,"meta":false,"fn":true}})",
       w + "unknown field `fn`, expected one of `shift`, `alt`, `ctrl`, `meta`"},
      {R"({"op":"data.act","window_id":"w","pointer":"/p","modifiers":{"shift":1,"alt":false,"ctrl":false,"meta":false}})",
       w + "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"data.act","window_id":"w","pointer":"/p","modifiers":[true,false,false]})",
       w + "invalid length 3, expected struct EventModifiers with 4 elements"},
      {R"({"op":"data.act","window_id":7,"pointer":"/p"})", w + "invalid type: integer `7`, expected a string"},
  };
  // The lists `attachments`, `dormant` and `sources` may not be null. Of these `sources` may be
  // left out, `attachments` may not, and the way to send no files is []. ConversationUpload passes
  // over an extra `size` in object form, but as an array it needs its three elements. The
  // modifiers of data.act are stricter: the four keys must be there as booleans and a fifth, `fn`,
  // is refused, while the whole group may be null or left out.
  CHECK_CASES(cases);

  // The array as `event` and the missing `item` cover the two free values, and the modifiers come
  // in another order than the reader lists them.
  auto act = read_ok(R"({"op":"data.act","window_id":"w","pointer":"/p","event":[1],"modifiers":{"meta":true,"shift":false,"alt":false,"ctrl":false}})");
  const auto& a = act.get<DataAct>();
  EXPECT_TRUE(a.event.is_array());
  EXPECT_TRUE(a.item.is_null());
  // The modifiers are kept as a JSON object and looked up by name, so the optional is asserted
  // first and then the pointer that find returns.
  ASSERT_TRUE(a.modifiers.has_value());
  ASSERT_NE(a.modifiers->find("meta"), nullptr);
  auto write = read_ok(R"({"op":"storage.write","window_id":"w","entry":"e","content":null})");
  // A sent null arrives as a JSON null. It cannot be confused with a forgotten content, as the
  // reader refuses a request without the member, while the `doc` left out here becomes an empty
  // optional.
  EXPECT_TRUE(write.get<StorageWrite>().content.is_null());
  EXPECT_FALSE(write.get<StorageWrite>().doc.has_value());
}

// The source of a save is either a reference or inline bytes, chosen by `kind`, which need not
// come first: a source that ends with "kind":"bytes" reads. The kind may be the name or its
// position, so 1 means bytes and 2 is past the last. An enumeration such as the wallpaper's
// `format` takes no numbers, so the two must not be mixed up. A boolean is neither name nor
// position and fails as a "variant identifier".
TEST(CoreRequestFields, Media) {
  const std::string blob = R"({"blob":"k"})";
  // `max_px` is an optional u32: null and 0 read, 4294967295 is the largest, and 4294967296 is
  // refused as a value. A MediaRef has no tag, so it is recognised by its shape, and when no shape
  // fits there is a single text for the failure: {"nothing":1} and 5 give the same one, and it
  // does not say which member was wrong.
  const Case cases[] = {
      {R"({"op":"data.media","window_id":"w","media":{"blob":"k"}})", ""},
      {R"({"op":"data.media","window_id":"w","media":{"blob":"k"},"max_px":null})", ""},
      {R"({"op":"data.media","window_id":"w","media":{"blob":"k"},"max_px":0})", ""},
      {R"({"op":"data.media","window_id":"w","media":{"blob":"k"},"max_px":4294967295})", ""},
      {R"({"op":"data.media","window_id":"w","media":{"blob":"k"},"max_px":4294967296})",
       w + "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"data.media","window_id":"w","media":{"blob":"k"},"max_px":-1})",
       w + "invalid value: integer `-1`, expected u32"},
      {R"({"op":"data.media","window_id":"w","media":{"blob":"k"},"max_px":12.5})",
       w + "invalid type: floating point `12.5`, expected u32"},
      {R"({"op":"data.media","window_id":"w","media":{"blob":"k"},"max_px":"512"})",
       w + R"(invalid type: string "512", expected u32)"},
      {R"(["data.media","w",{"blob":"k"}])", ""},
      {R"(["data.media","w"])", w + "invalid length 1, expected struct variant CoreRequest::DataMedia with 3 elements"},
      {R"(["data.media","w",{"blob":"k"},null,1])", w + "invalid length 4, expected 3 elements in sequence"},
      {R"({"op":"data.media","window_id":"w","media":{"nothing":1}})",
       w + "data did not match any variant of untagged enum MediaRef"},
      {R"({"op":"data.media","media":{"blob":"k"}})", w + "missing field `window_id`"},
      {R"({"op":"data.media.open","window_id":"w","media":5})",
       w + "data did not match any variant of untagged enum MediaRef"},
      {R"({"op":"data.media.close","window_id":"w"})", w + "missing field `handle`"},
      {R"({"op":"data.media.close","window_id":"w","max_px":1})",
       w + "unknown field `max_px`, expected `window_id` or `handle`"},
      {R"({"op":"data.media.status","window_id":"w","handle":7})", w + "invalid type: integer `7`, expected a string"},
      {R"({"op":"data.media.save","window_id":"w","source":{"kind":"bytes","mime":"image/png","data_base64":"","note":1},"suggested_name":"a.png"})",
       ""},
      {R"({"op":"data.media.save","window_id":"w","source":{"mime":"image/png","data_base64":"","kind":"bytes"},"suggested_name":"a.png"})",
       ""},
      {R"({"op":"data.media.save","window_id":"w","source":{"kind":"media","media":{"blob":"k"}},"suggested_name":"a"})",
       ""},
      {R"({"op":"data.media.save","window_id":"w","source":{"kind":1,"mime":"m","data_base64":""},"suggested_name":"a"})",
       ""},
      {R"({"op":"data.media.save","window_id":"w","source":{"kind":2,"mime":"m","data_base64":""},"suggested_name":"a"})",
       w + "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"op":"data.media.save","window_id":"w","source":{"kind":"file"},"suggested_name":"a"})",
       w + "unknown variant `file`, expected `media` or `bytes`"},
      {R"({"op":"data.media.save","window_id":"w","source":{"kind":true},"suggested_name":"a"})",
       w + "invalid type: boolean `true`, expected variant identifier"},
      {R"({"op":"data.media.save","window_id":"w","source":{"mime":"m"},"suggested_name":"a"})",
       w + "missing field `kind`"},
      {R"({"op":"data.media.save","window_id":"w","source":[],"suggested_name":"a"})", w + "missing field `kind`"},
      {R"({"op":"data.media.save","window_id":"w","source":"bytes","suggested_name":"a"})",
       w + R"(invalid type: string "bytes", expected internally tagged enum MediaSaveSource)"},
      {R"({"op":"data.media.save","window_id":"w","source":{"kind":"bytes","mime":"m"},"suggested_name":"a"})",
       w + "missing field `data_base64`"},
      {R"({"op":"data.media.save","window_id":"w","source":{"kind":"bytes","mime":"m","data_base64":""}})",
       w + "missing field `suggested_name`"},
      {R"({"op":"data.media.save","window_id":"w"})", w + "missing field `source`"},
      {R"({"op":"data.media.save","window_id":"w","source":["bytes","m",""],"suggested_name":"a"})", ""},
      {R"({"op":"data.media.save","window_id":"w","source":["bytes","m"],"suggested_name":"a"})",
       w + "invalid length 1, expected struct variant MediaSaveSource::Bytes with 2 elements"},
  };
  // As an array the source starts with its kind, and the length counts what follows:
  // ["bytes","m",""] reads, ["bytes","m"] is a length of 1 against 2 elements, and [] has no kind
  // at all, so it reports the same "missing field `kind`" as an object without it. A bare "bytes"
  // is refused, because a string cannot carry the members that go with the kind. The data may be
  // an empty string but may not be left out.
  CHECK_CASES(cases);
}

// A record that refuses unknown members may hold one that does not. share.view refuses `note` in
// the view but passes over `note` inside its bounds; context.prepare refuses `windowId`, yet lets
// `names` through in the attachments. The tolerance is for object members and does not reach
// arrays: attachments of [0,0,0] are refused as too long. A sender that adds a member thus has to
// know which of the nested records is strict.
TEST(CoreRequestFields, ConnectionsSharingContextAndRealtime) {
  // Left out and null are not the same for a field with a default. `occluded` and `protocols` may
  // be missing but refuse null, being a plain boolean and a list; `image_base64` and the close
  // `code` take null because they are optional. connection.realtime.open has `protocols` last, so
  // five elements after the op read, four lack the path and seven are one too many.
  const Case cases[] = {
      {R"({"op":"share.freeze"})", ""},
      {R"(["share.freeze"])", ""},
      {R"({"op":"share.freeze","window_id":"w"})", w + "unknown field `window_id`, there are no fields"},
      {R"(["share.unfreeze",1])", w + "invalid length 1, expected 0 elements in sequence"},
      {R"({"op":"share.set","window_id":"w","on":true})", ""},
      {R"({"op":"share.set","window_id":"w","on":null})", w + "invalid type: null, expected a boolean"},
      {R"({"op":"share.set","window_id":"w"})", w + "missing field `on`"},
      {R"({"op":"share.capture","window_id":"w","on":true})", w + "unknown field `on`, expected `window_id`"},
      {R"(["share.capture","w","x"])", w + "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"share.view","window_id":"w","view":{"text":"t","visual":false,"bounds":[0,0,1,1]}})", ""},
      {R"({"op":"share.view","window_id":"w","view":{"text":"t","visual":false}})", w + "missing field `bounds`"},
      {R"({"op":"share.view","window_id":"w","view":{"text":"t","visual":false,"bounds":[0,0,1,1],"note":1}})",
       w + "unknown field `note`, expected one of `text`, `visual`, `occluded`, `image_base64`, `bounds`"},
      {R"({"op":"share.view","window_id":"w","view":{"text":"t","visual":false,"bounds":{"x":-5,"y":0,"width":1,"height":1,"note":1}}})",
       ""},
      {R"({"op":"share.view","window_id":"w","view":{"text":"t","visual":false,"bounds":{"x":0,"y":0,"width":-5,"height":1}}})",
       w + "invalid value: integer `-5`, expected u32"},
      {R"({"op":"share.view","window_id":"w","view":{"text":"t","visual":1,"bounds":[0,0,1,1]}})",
       w + "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"share.view","window_id":"w","view":["t",false,false,null,[0,0,1,1]]})", ""},
      // Left-off defaulted elements count: the missing `bounds` stands at position 4.
      {R"({"op":"share.view","window_id":"w","view":["t",false]})",
       w + "invalid length 4, expected struct VisibleView with 5 elements"},
      {R"({"op":"share.view","window_id":"w","view":{"text":"t","visual":false,"occluded":null,"bounds":[0,0,1,1]}})",
       w + "invalid type: null, expected a boolean"},
      {R"({"op":"connection.login","permission":"p","window_id":"w"})", ""},
      {R"({"op":"connection.login","window_id":"w"})", w + "missing field `permission`"},
      {R"({"op":"host.instructions","window_id":"w","kind":"anything"})", ""},
      {R"({"op":"context.prepare","channel":"c","window_id":"w","attachments":{"count":0,"bytes":0},"request_id":"r"})",
       ""},
      {R"({"op":"context.prepare","window_id":"w","request_id":"r","channel":"c","attachments":{"count":0,"bytes":0,"names":["a"]}})",
       ""},
      {R"({"op":"context.prepare","windowId":"w","request_id":"r","channel":"c","attachments":{"count":0,"bytes":0}})",
       w + "unknown field `windowId`, expected one of `window_id`, `request_id`, `channel`, `attachments`"},
      {R"({"op":"context.prepare","window_id":"w","request_id":"r","channel":"c"})", w + "missing field `attachments`"},
      {R"({"op":"context.prepare","request_id":"r","channel":"c","attachments":{"count":0,"bytes":0}})",
       w + "missing field `window_id`"},
      {R"({"op":"context.prepare","window_id":"w","request_id":"r","channel":"c","attachments":{"count":-1,"bytes":0}})",
       w + "invalid value: integer `-1`, expected usize"},
      {R"({"op":"context.prepare","window_id":"w","request_id":"r","channel":"c","attachments":{"count":0,"bytes":1.5}})",
       w + "invalid type: floating point `1.5`, expected u64"},
      {R"({"op":"context.prepare","window_id":"w","request_id":"r","channel":"c","attachments":[0]})",
       w + "invalid length 1, expected struct ContextAttachments with 2 elements"},
      {R"({"op":"context.prepare","window_id":"w","request_id":"r","channel":"c","attachments":[0,0,0]})",
       w + "invalid length 3, expected 2 elements in sequence"},
      {R"(["context.prepare","w","r"])",
       w + "invalid length 2, expected struct variant CoreRequest::ContextPrepare with 4 elements"},
      {R"(["context.prepare","w","r","c",[0,0],5])", w + "invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"context.commit","window_id":"w","ticket":null})", w + "invalid type: null, expected a string"},
      {R"(["context.commit","w"])",
       w + "invalid length 1, expected struct variant CoreRequest::ContextCommit with 2 elements"},
      {R"({"op":"connection.realtime.session","window_id":"w","session":"s"})",
       w + "unknown field `session`, expected `window_id`"},
      {R"({"op":"connection.realtime.open","window_id":"w","session":"s","permission":"p","kind":"websocket","path":"/"})",
       ""},
      {R"({"op":"connection.realtime.open","window_id":"w","session":"s","permission":"p","kind":{"websocket":{}},"path":"/","protocols":[]})",
       ""},
      {R"({"op":"connection.realtime.open","window_id":"w","session":"s","permission":"p","kind":"websocket","path":"/","protocols":null})",
       w + "invalid type: null, expected a sequence"},
      {R"({"op":"connection.realtime.open","window_id":"w","session":"s","permission":"p","kind":"WebSocket","path":"/"})",
       w + "unknown variant `WebSocket`, expected `websocket`"},
      {R"({"op":"connection.realtime.open","window_id":"w","session":"s","permission":"p","kind":{},"path":"/"})",
       w + "invalid value: map, expected map with a single key"},
      {R"({"op":"connection.realtime.open","window_id":"w","session":"s","permission":"p","kind":null,"path":"/"})",
       w + "invalid type: null, expected string or map"},
      {R"({"op":"connection.realtime.open","window_id":"w","session":"s","permission":"p","kind":{"websocket":1},"path":"/"})",
       w + "invalid type: integer `1`, expected unit"},
      {R"({"op":"connection.realtime.open","window_id":"w","session":"s","path":"/"})", w + "missing field `permission`"},
      {R"(["connection.realtime.open","w","s","p","websocket","/"])", ""},
      {R"(["connection.realtime.open","w","s","p","websocket"])",
       w + "invalid length 4, expected struct variant CoreRequest::RealtimeOpen with 6 elements"},
      {R"(["connection.realtime.open","w","s","p","websocket","/",[],1])",
       w + "invalid length 7, expected 6 elements in sequence"},
      {R"({"op":"connection.realtime.read","window_id":"w","session":"s","handle":"h","after":18446744073709551615})",
       ""},
      {R"({"op":"connection.realtime.read","window_id":"w","session":"s","handle":"h","after":-1})",
       w + "invalid value: integer `-1`, expected u64"},
      {R"({"op":"connection.realtime.ack","window_id":"w","session":"s","handle":"h","through":"1"})",
       w + R"(invalid type: string "1", expected u64)"},
      {R"({"op":"connection.realtime.close","window_id":"w","session":"s","handle":"h","code":65535,"reason":""})", ""},
      {R"(["connection.realtime.close","w","s","h",null,"bye"])", ""},
      {R"(["connection.realtime.close","w","s"])",
       w + "invalid length 2, expected struct variant CoreRequest::RealtimeClose with 5 elements"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"kind":"text","text":"hi","id":1}})",
       ""},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"kind":"text","text":"hi"},"x":1})",
       w + "unknown field `x`, expected one of `window_id`, `session`, `handle`, `message`"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"text":"hi"}})",
       w + "missing field `kind`"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"kind":"text"}})",
       w + "missing field `text`"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"kind":"binary","bytes":[]}})",
       ""},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"kind":1,"bytes":[1]}})",
       ""},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"kind":"binary","bytes":[256]}})",
       w + "invalid value: integer `256`, expected u8"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"kind":"binary","bytes":"AA=="}})",
       w + R"(invalid type: string "AA==", expected a sequence)"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"kind":2,"bytes":[1]}})",
       w + "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":{"kind":"TEXT","text":""}})",
       w + "unknown variant `TEXT`, expected `text` or `binary`"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":["text","hi"]})", ""},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":["text"]})",
       w + "invalid length 0, expected struct variant RealtimePayload::Text with 1 element"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":["text","a","b"]})",
       w + "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":[]})",
       w + "missing field `kind`"},
      {R"({"op":"connection.realtime.send","window_id":"w","session":"s","handle":"h","message":"hi"})",
       w + R"(invalid type: string "hi", expected internally tagged enum RealtimePayload)"},
  };
  // The message of a send is tagged by name or by position, so {"kind":1,"bytes":[1]} is binary
  // and 2 is out of range. Its array form counts after the kind: ["text"] is a length of 0, and
  // ["text","a","b"] one of 2 where one element fits. An extra `id` inside the message passes,
  // while an `x` beside the message does not. `after` accepts 18446744073709551615, the top of
  // u64. The `kind` of host.instructions takes the word "anything", whereas that of
  // connection.realtime.open has a fixed list.
  CHECK_CASES(cases);
}

// Consent answers need a real boolean in `allow`; 1 is not taken for true. The owner's kind
// decides which members it must bring: a window needs `app_version`, the shell needs `generation`.
// The `request_id` of a shell owner is separate from the one beside the owner, and the rows use
// "q" and "r" to keep them apart. As an array the owner lists its kind first, so
// ["window","w","a",3] reads and ["shell",7] is one element short.
TEST(CoreRequestFields, ConsentsProcessesPreferencesAndProfiler) {
  // Some optional fields may be left out of the object but not of the array. process.ack reads as
  // an object without its fourth field, yet ["process.ack","w","h",0] is refused as a length of 3
  // and reads once a null is added. shell.preferences.set_default behaves alike: the op alone
  // fails as an array, the op with null reads. files.write, by contrast, lets the array stop
  // before its trailing optional, so which of the two holds depends on the field.
  const Case cases[] = {
      {R"({"op":"store.respond_server_permission","window_id":"w","request_id":"r","server":"s","allow":1})",
       w + "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"process.respond_permission","window_id":"w","request_id":"r","allow":true,"server":"s"})",
       w + "unknown field `server`, expected one of `window_id`, `request_id`, `allow`"},
      {R"(["process.respond_permission","w","r"])",
       w + "invalid length 2, expected struct variant CoreRequest::ProcessRespondPermission with 3 elements"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"window","window_id":"w","app_id":"a","app_version":3,"label":true},"request_id":"r","digest":"d","allow":true})",
       ""},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"window","window_id":"w","app_id":"a"},"request_id":"r","digest":"d","allow":true})",
       w + "missing field `app_version`"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"window","window_id":"w","app_id":"a","app_version":1.5},"request_id":"r","digest":"d","allow":true})",
       w + "invalid type: floating point `1.5`, expected u32"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"window","window_id":"w","app_id":"a","app_version":4294967296},"request_id":"r","digest":"d","allow":true})",
       w + "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"shell","request_id":"q"},"request_id":"r","digest":"d","allow":true})",
       w + "missing field `generation`"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"shell","generation":-1,"request_id":"q"},"request_id":"r","digest":"d","allow":true})",
       w + "invalid value: integer `-1`, expected u64"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":1,"generation":7,"request_id":"q"},"request_id":"r","digest":"d","allow":true})",
       ""},
      {R"({"op":"app.respond_install_permission","owner":{"kind":2},"request_id":"r","digest":"d","allow":true})",
       w + "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"server"},"request_id":"r","digest":"d","allow":true})",
       w + "unknown variant `server`, expected `window` or `shell`"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"Window"},"request_id":"r","digest":"d","allow":true})",
       w + "unknown variant `Window`, expected `window` or `shell`"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":null},"request_id":"r","digest":"d","allow":true})",
       w + "invalid type: null, expected variant identifier"},
      {R"({"op":"app.respond_install_permission","owner":"window","request_id":"r","digest":"d","allow":true})",
       w + R"(invalid type: string "window", expected internally tagged enum InstallConsentOwner)"},
      {R"({"op":"app.respond_install_permission","owner":{"window_id":"w"},"request_id":"r","digest":"d","allow":true})",
       w + "missing field `kind`"},
      {R"({"op":"app.respond_install_permission","owner":["window","w","a",3],"request_id":"r","digest":"d","allow":true})",
       ""},
      {R"({"op":"app.respond_install_permission","owner":["shell",7],"request_id":"r","digest":"d","allow":true})",
       w + "invalid length 1, expected struct variant InstallConsentOwner::Shell with 2 elements"},
      {R"({"op":"process.start","window_id":"w","key":"k","permission":"p","spec":{"name":"n","command":"c","args":[],"env":{}},"cwd_permission":"d"})",
       ""},
      {R"(["process.start","w","k","p",["n","c",[],{}],"d"])", ""},
      {R"(["process.start","w","k","p",["n","c",[],{}]])",
       w + "invalid length 4, expected struct variant CoreRequest::ProcessStart with 6 elements"},
      {R"({"op":"process.start","window_id":"w","key":"k","permission":"p","spec":{"name":"n","command":"c","args":[],"env":{}},"cwd_permission":"d","services":null})",
       w + "invalid type: null, expected a sequence"},
      {R"({"op":"process.start","window_id":"w","key":"k","permission":"p","spec":{"name":"n","command":"c","args":[]},"cwd_permission":"d"})",
       w + "missing field `env`"},
      {R"({"op":"process.start","window_id":"w","key":"k","permission":"p","spec":{"name":"n","command":"c","args":[],"env":{},"cwd":"/"},"cwd_permission":"d"})",
       w + "unknown field `cwd`, expected one of `name`, `command`, `args`, `env`"},
      {R"({"op":"process.start","window_id":"w","key":"k","permission":"p","spec":{"name":"n","command":"c","args":[],"env":{"A":1}},"cwd_permission":"d"})",
       w + "invalid type: integer `1`, expected a string"},
      {R"({"op":"process.start","window_id":"w","key":"k","permission":"p","spec":"ls","cwd_permission":"d"})",
       w + R"(invalid type: string "ls", expected struct ProcessSpec)"},
      {R"({"op":"process.start","window_id":"w","key":"k","permission":"p","spec":["n","c",[]],"cwd_permission":"d"})",
       w + "invalid length 3, expected struct ProcessSpec with 4 elements"},
      {R"({"op":"process.start","window_id":"w","key":"k","permission":"p","spec":{"name":"n","command":"c","args":[],"env":{}}})",
       w + "missing field `cwd_permission`"},
      {R"({"op":"process.read","window_id":"w","handle":"h","after":0,"max_bytes":0})", ""},
      {R"({"op":"process.ack","window_id":"w","handle":"h","after":0})", ""},
      {R"(["process.ack","w","h",0])",
       w + "invalid length 3, expected struct variant CoreRequest::ProcessAck with 4 elements"},
      {R"(["process.ack","w","h",0,null])", ""},
      {R"({"op":"process.write","window_id":"w","handle":"h","bytes":[256]})", w + "invalid value: integer `256`, expected u8"},
      {R"({"op":"process.write","window_id":"w","handle":"h","bytes":"aGk="})",
       w + R"(invalid type: string "aGk=", expected a sequence)"},
      {R"({"op":"process.write","window_id":"w","handle":"h","bytes":[104,105]})", ""},
      {R"({"op":"shell.preferences.set_default"})", ""},
      {R"({"op":"shell.preferences.set_default","app_id":null})", ""},
      {R"(["shell.preferences.set_default"])",
       w + "invalid length 0, expected struct variant CoreRequest::ShellPreferencesSetDefault with 1 element"},
      {R"(["shell.preferences.set_default",null])", ""},
      {R"({"op":"shell.preferences.answer","app_id":"a"})", w + "missing field `use_as_default`"},
      {R"({"op":"shell.preferences.answer","app_id":"a","use_as_default":"true"})",
       w + R"(invalid type: string "true", expected a boolean)"},
      {R"({"op":"shell.preferences.answer","app_id":"a","use_as_default":true,"default":1})",
       w + "unknown field `default`, expected `app_id` or `use_as_default`"},
      {R"({"op":"update.restart","x":null})", w + "unknown field `x`, there are no fields"},
      {R"(["update.restart",{}])", w + "invalid length 1, expected 0 elements in sequence"},
      {R"({"op":"profiler.report","inputs":[],"frames":[]})", ""},
      {R"({"op":"profiler.report","inputs":[]})", w + "missing field `frames`"},
      {R"({"op":"profiler.report"})", w + "missing field `inputs`"},
      {R"({"op":"profiler.report","inputs":{},"frames":[]})", w + "invalid type: map, expected a sequence"},
      {R"({"op":"profiler.report","inputs":[{"event":"click","target":"div","responding":false,"wait_ms":3,"processing_ms":3.25,"paint_ms":0,"x":[1]}],"frames":[]})",
       ""},
      {R"({"op":"profiler.report","inputs":[{"event":"click","target":"div","responding":false,"wait_ms":3,"processing_ms":1}],"frames":[]})",
       w + "missing field `paint_ms`"},
      {R"({"op":"profiler.report","inputs":[{"event":"click","target":"div","responding":false,"wait_ms":"3","processing_ms":1,"paint_ms":1}],"frames":[]})",
       w + R"(invalid type: string "3", expected f64)"},
      {R"({"op":"profiler.report","inputs":[],"frames":[{"ms":16,"blocking_ms":0,"script_ms":0,"forced_layout_ms":0,"render_ms":0,"input":1}]})",
       w + "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"profiler.report","inputs":[],"frames":[{"ms":16,"blocking_ms":0,"script_ms":0,"forced_layout_ms":0,"render_ms":0}]})",
       w + "missing field `input`"},
      {R"({"op":"profiler.report","inputs":[],"frames":[{"ms":16,"blocking_ms":0,"script_ms":0,"forced_layout_ms":0,"render_ms":0,"input":false}]})",
       ""},
      {R"({"op":"profiler.report","inputs":[],"frames":[[16,0,0,0,0,null]]})",
       w + "invalid length 6, expected struct UiFrameSample with 7 elements"},
      {R"({"op":"profiler.report","inputs":[],"frames":[[16,0,0,0,0,null,false]]})", ""},
      {R"({"op":"profiler.report","inputs":[["click","div",null,false,1,2,3]],"frames":[]})", ""},
      {R"({"op":"profiler.report","inputs":[["click","div",false,1,2,3]],"frames":[]})",
       w + "invalid type: boolean `false`, expected a string"},
      {R"({"op":"profiler.report","inputs":[7],"frames":[]})", w + "invalid type: integer `7`, expected struct UiInputSample"},
  };
  // ProcessSpec is strict: `cwd` inside it is refused, while `cwd_permission` belongs to the
  // operation and is required there. Profiler samples take integers for their f64 durations, such
  // as 16 or 3, but not "3". Their optional text sits before other fields, so an array must keep
  // its place: in ["click","div",false,1,2,3] the false lands on `app_id` and is refused as no
  // string, and a frame of six elements stops before `input`. An extra `x` passes in an input
  // sample.
  CHECK_CASES(cases);
}

// web.control nests deeply: it holds an operation, which may hold an action, which may hold a
// choice. The kind settles which members are taken: a `read` refuses the `view_id` that an `act`
// carries, and a click refuses the `text` that belongs to typing. `gesture` may be left out of a
// click and takes the map form {"double_click":{}}. Numbers stand for action kinds by position: 4
// reads with a `key`, and 6 is past the last of the six, which run from 0 to 5.
TEST(CoreRequestFields, WindowControlWebViewsAndApplyStatus) {
  const std::string observation =
      R"({"view_id":"v","app_name":"a","window_title":"t","text":"x","settled":true})";
  // The observation goes in as the value of `after`, and the four closing braces end the value,
  // the result, the response and the request. `before_text` is absent here and the row expects the
  // request to read, so that member is optional.
  const std::string ok = R"({"op":"window.control.respond","response":{"request_id":"r","window_id":"w","result":{"status":"ok","value":{"after":)" +
                         observation + "}}}}";
  // The `note` is put after the observation's own closing brace, so it sits beside `after` in the
  // value and tries that level, not the observation.
  const std::string ok_extra = R"({"op":"window.control.respond","response":{"request_id":"r","window_id":"w","result":{"status":"ok","value":{"after":)" +
                               observation + R"(,"note":1}}}})";
  // The table holds std::string because its first two requests are assembled above. In a select
  // the `by` of the choice is read in two ways. In an object it is an enumeration, so "value" and
  // {"label":null} read and the number 1 does not; in an array it may be a position, so
  // [1,"light"] reads and [2,"a"] is out of range. The chosen `value` may be a string or an object
  // such as {"id":7}, but it has to be there.
  const std::string cases[][2] = {
      {ok, ""},
      {ok_extra, w + "unknown field `note`, expected `before_text` or `after`"},
      {R"({"op":"window.control.respond","response":{"request_id":"r","window_id":"w","result":{"status":"maybe"}}})",
       w + "unknown variant `maybe`, expected `ok` or `error`"},
      {R"({"op":"window.control.respond","response":{"request_id":"r","window_id":"w"}})", w + "missing field `result`"},
      {R"({"op":"window.control.respond","response":{"request_id":"r","window_id":"w","result":{"value":{}}}})",
       w + "missing field `status`"},
      {R"({"op":"web.control","request_id":"r","operation":{"kind":"read","image":false}})", w + "missing field `window_id`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"read","image":false}})", ""},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"read","image":false,"view_id":"v"}})",
       w + "unknown field `view_id`, expected `image`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"read","image":"yes"}})",
       w + R"(invalid type: string "yes", expected a boolean)"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"look"}})",
       w + "unknown variant `look`, expected `read` or `act`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"image":true}})", w + "missing field `kind`"},
      // Window actions inside a web control request, read from the buffered request.
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"click","target":3}}})",
       ""},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"click","target":3,"gesture":{"double_click":{}}}}})",
       ""},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"click","target":3,"text":"a"}}})",
       w + "unknown field `text`, expected `target` or `gesture`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"click"}}})",
       w + "missing field `target`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"click","target":3.0}}})",
       w + "invalid type: floating point `3.0`, expected u32"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":4,"key":"Enter"}}})",
       ""},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":6,"key":"Enter"}}})",
       w + "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"key","key":"F5"}}})",
       ""},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"scroll","direction":"forward","amount":1}}})",
       w + "unknown variant `forward`, expected one of `up`, `down`, `left`, `right`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"scroll","direction":"down"}}})",
       w + "missing field `amount`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"type","target":2,"text":"abc"}}})",
       w + "missing field `mode`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"type","target":2,"text":"abc","mode":"insert"}}})",
       w + "unknown variant `insert`, expected `replace` or `append`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"point","x":10,"y":20.5,"gesture":"click"}}})",
       ""},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"point","x":"10","y":20.5,"gesture":"click"}}})",
       w + R"(invalid type: string "10", expected f64)"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"select","target":1,"choice":{"by":{"label":null},"value":"light"}}}})",
       ""},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"select","target":1,"choice":[1,"light"]}}})",
       ""},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"select","target":1,"choice":{"by":1,"value":"light"}}}})",
       w + "invalid type: integer `1`, expected string or map"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"select","target":1,"choice":{"by":"value","value":{"id":7}}}}})",
       ""},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"select","target":1,"choice":{"by":"label"}}}})",
       w + "missing field `value`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"select","target":1,"choice":{"value":3}}}})",
       w + "missing field `by`"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"select","target":1,"choice":["label","a","b"]}}})",
       w + "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"web.control","request_id":"r","window_id":"w","operation":{"kind":"act","view_id":"v","image":false,"action":{"kind":"select","target":1,"choice":[2,"a"]}}})",
       w + "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"op":"window.control.capture","request_id":"r","window_id":"w"})", w + "missing field `bounds`"},
      {R"({"op":"window.control.capture","request_id":"r","window_id":"w","bounds":null})",
       w + "invalid type: null, expected struct Rect"},
      {R"({"op":"web.place","window_id":"w"})", ""},
      {R"({"op":"web.place","window_id":"w","bounds":null})", ""},
      {R"(["web.place","w"])", w + "invalid length 1, expected struct variant CoreRequest::WebPlace with 2 elements"},
      {R"(["web.place","w",null])", ""},
      {R"({"op":"web.place","window_id":"w","bounds":{"x":-20,"y":0,"width":640,"height":480,"dpr":2}})", ""},
      {R"({"op":"web.place","window_id":"w","bounds":{"x":1.5,"y":0,"width":640,"height":480}})",
       w + "invalid type: floating point `1.5`, expected i32"},
      {R"({"op":"web.place","window_id":"w","bounds":{"x":0,"y":0,"width":640}})", w + "missing field `height`"},
      {R"({"op":"external.open","url":"https://a.example"})", ""},
      {R"({"op":"external.open","window_id":null,"url":"https://a.example"})", ""},
      {R"(["external.open"])", w + "invalid length 1, expected struct variant CoreRequest::ExternalOpen with 2 elements"},
      {R"(["external.open","https://a.example"])",
       w + "invalid length 1, expected struct variant CoreRequest::ExternalOpen with 2 elements"},
      {R"(["external.open",null,"https://a.example"])", ""},
      {R"({"op":"web.attach","window_id":"w"})", w + "missing field `url`"},
      {R"({"op":"web.navigate","window_id":"w","url":null})", w + "invalid type: null, expected a string"},
      {R"({"op":"web.history","window_id":"w","action":"back"})", ""},
      {R"({"op":"web.history","window_id":"w","action":{"back":null}})", ""},
      {R"({"op":"web.history","window_id":"w","action":{"reload":{}}})", ""},
      {R"({"op":"web.history","window_id":"w","action":"refresh"})",
       w + "unknown variant `refresh`, expected one of `back`, `forward`, `reload`, `stop`"},
      {R"({"op":"web.history","window_id":"w","action":{"back":null,"stop":null}})",
       w + "invalid value: map, expected map with a single key"},
      {R"({"op":"web.history","window_id":"w","action":2})", w + "invalid type: integer `2`, expected string or map"},
      {R"({"op":"web.capture","window_id":"w","url":"u"})", w + "unknown field `url`, expected `window_id`"},
      {R"({"op":"conversation.apply_status","window_id":"w","x":1})", w + "unknown field `x`, expected `window_id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c[0]), c[1]) << c[0];

  // The null keeps the window's place, so the text after it reaches `url`; checking both fields
  // shows that neither took the other's element.
  auto open = read_ok(R"(["external.open",null,"https://a.example"])");
  EXPECT_FALSE(open.get<ExternalOpen>().window_id.has_value());
  EXPECT_EQ(open.get<ExternalOpen>().url, "https://a.example");
}

}  // namespace
}  // namespace qv::core_request
