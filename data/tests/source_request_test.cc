// Resolving what to fetch for a data source, and the next-page expression.
#include "data/source_request.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "data/tests/index_fixture.h"
#include "platform/json/writer.h"

namespace qv::data {
namespace {

using testing::json_of;

// Decodes a declaration from its JSON text. A decoding error is reported through EXPECT, which
// does not stop the test, so the caller still gets an object back and later checks may fail as
// well; the streamed error text shows the first cause.
def::SourceDecl source(std::string_view text) {
  def::SourceDecl s;
  auto r = codec::from_text(text, s);
  EXPECT_TRUE(r.ok()) << r.error().text();
  return s;
}

// Holds one index and one set of window values for a test. The three state keys each serve a case:
// `dir` is a usable folder path, `n` is a number where a path needs text, and `bad` is text that
// is refused as a path.
struct Sources {
  DefinitionIndex index;
  JsonMap state{{"dir", json_of("\"docs/2024\"")}, {"n", json_of("7")}, {"bad", json_of("\"C:/x\"")}};
  JsonMap empty;

  // Each expression is filed under the JSON pointer of the declaration field it belongs to,
  // because that pointer is how the resolver finds it. Leaving the list out for a declaration with
  // an `expr` field sets up the case of a missing expression.
  void add(std::string id, std::string_view decl, std::vector<std::pair<std::string, std::string>> expressions = {}) {
    index.sources.emplace(std::move(id), source(decl));
    for (auto& [pointer, text] : expressions) index.add_expression(pointer, text);
  }
  // Resolves against the index as it stands at the call, so a test can change an expression and
  // resolve the same id again.
  Result<SourceFetch, CheckFailure> resolve(std::string_view id) {
    return resolve_source_request(index, id, SourceWindowData{state, empty, empty, empty, nullptr});
  }
};

// A failure holds either a plain reason or a CoreError. A success or a CoreError gives a marker
// text here, so a comparison fails readably where std::get would throw.
std::string reason_of(const Result<SourceFetch, CheckFailure>& r) {
  if (r.ok() || !std::holds_alternative<std::string>(r.error())) return "<not a reason>";
  return std::get<std::string>(r.error());
}

// The counterpart for coded errors: a success or a plain reason gives a default CoreError, which
// then fails the comparison of id or message.
CoreError error_of(const Result<SourceFetch, CheckFailure>& r) {
  if (r.ok() || !std::holds_alternative<CoreError>(r.error())) return CoreError{};
  return std::get<CoreError>(r.error());
}

TEST(SourceRequests, UnknownSource) {
  Sources s;
  // The reason says that there is no such source.
  EXPECT_EQ(reason_of(s.resolve("ghost")), "없는 원천입니다");
}

TEST(SourceRequests, RequestSources) {
  Sources s;
  // The id holds both characters that a JSON pointer must escape: `/` becomes `~1` and `~` becomes
  // `~0`, so `a/b~c` is looked up as `a~1b~0c`. With `n` at 7 the path becomes `/items/7`, and the
  // page becomes 7 + 1, written `8.0` because the evaluator works in doubles. The literal `x`
  // stays `1`.
  s.add("a/b~c", R"({"kind":"request","permission":"api","path":{"expr":"p"},"query":{"page":{"expr":"q"},"x":"1"}})",
        {{"/sources/a~1b~0c/path", "'/items/' & $state.n"}, {"/sources/a~1b~0c/query/page", "$state.n + 1"}});
  auto r = s.resolve("a/b~c");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<RequestFetch>(*r),
            (RequestFetch{"api", "/items/7", {{"page", "8.0"}, {"x", "1"}}}));

  // The path names a state key that the window lacks, which means nothing to fetch yet and is not
  // an error.
  s.add("unset", R"({"kind":"request","permission":"api","path":{"state":"absent"},"query":{"q":{"item":"x"}}})");
  EXPECT_TRUE(std::holds_alternative<NoFetch>(*s.resolve("unset")));  // the query is not evaluated
  // Three failing paths follow, each with its own reason: a literal without the leading slash, a
  // state value that is the number 7, and an expression field for which no expression was added.
  s.add("relative", R"({"kind":"request","permission":"api","path":"items"})");
  EXPECT_EQ(reason_of(s.resolve("relative")), "올바르지 않은 연결 경로입니다");
  s.add("number", R"({"kind":"request","permission":"api","path":{"state":"n"}})");
  EXPECT_EQ(reason_of(s.resolve("number")), "경로는 문자열이어야 합니다");
  s.add("failing", R"({"kind":"request","permission":"api","path":{"expr":"p"}})");
  EXPECT_EQ(reason_of(s.resolve("failing")), "없는 식입니다");
}

TEST(SourceRequests, FileAndFolderPaths) {
  // An empty path is refused for a file but accepted as a folder's `dir`, as is leaving `dir` out.
  // The doubled backslash sits in a raw string, so JSON decodes it to a single one. Literal and
  // state values pass the same path check, as the two `bad` rows show.
  struct Case {
    const char* decl;
    const char* expected;  // "fetch" or a reason
  } cases[] = {
      {R"({"kind":"file","permission":"f","path":"notes/a.md","format":"text"})", "fetch"},
      {R"({"kind":"file","permission":"f","path":""})", "올바르지 않은 파일 경로입니다"},
      {R"({"kind":"file","permission":"f","path":"a\\b"})", "올바르지 않은 파일 경로입니다"},
      {R"({"kind":"file","permission":"f","path":{"state":"bad"}})", "올바르지 않은 파일 경로입니다"},
      {R"({"kind":"file","permission":"f","path":"a/../b"})", "올바르지 않은 파일 경로입니다"},
      {R"({"kind":"folder","permission":"d"})", "fetch"},
      {R"({"kind":"folder","permission":"d","dir":""})", "fetch"},
      {R"({"kind":"folder","permission":"d","dir":{"state":"dir"},"recursive":true,"extensions":["md"]})", "fetch"},
      {R"({"kind":"folder","permission":"d","dir":{"state":"bad"}})", "올바르지 않은 폴더 경로입니다"},
      {R"({"kind":"folder","permission":"d","dir":"/abs"})", "올바르지 않은 폴더 경로입니다"},
      {R"({"kind":"folder","permission":"d","dir":{"state":"n"}})", "경로는 문자열이어야 합니다"},
  };
  int i = 0;
  for (const auto& c : cases) {
    Sources s;
    std::string id = "s" + std::to_string(i++);
    s.add(id, c.decl);
    auto r = s.resolve(id);
    // The string_view makes this a comparison of text; `==` on two `const char*` would compare
    // addresses.
    if (std::string_view(c.expected) == "fetch") {
      EXPECT_TRUE(r.ok()) << c.decl << ": " << reason_of(r);
    } else {
      EXPECT_EQ(reason_of(r), c.expected) << c.decl;
    }
  }
  // The table shows only that a fetch came back, so the fields of one file and one folder are
  // compared here.
  Sources s;
  s.add("f", R"({"kind":"file","permission":"f","path":"notes/a.md","format":"text"})");
  EXPECT_EQ(std::get<FileFetch>(*s.resolve("f")), (FileFetch{"f", "notes/a.md", def::SourceFormat::Text}));
  s.add("d", R"({"kind":"folder","permission":"d","dir":{"state":"dir"},"recursive":true,"extensions":["md"]})");
  EXPECT_EQ(std::get<FolderFetch>(*s.resolve("d")), (FolderFetch{"d", "docs/2024", true, {"md"}}));
  // A `dir` bound to an absent state key gives no fetch, unlike a `dir` that is left out, which
  // the table shows as a fetch.
  s.add("none", R"({"kind":"folder","permission":"d","dir":{"state":"absent"}})");
  EXPECT_TRUE(std::holds_alternative<NoFetch>(*s.resolve("none")));
}

TEST(SourceRequests, StoreSources) {
  Sources s;
  s.add("list", R"({"kind":"store","store":"indexes","permission":"st","servers":{"expr":"x"}})",
        {{"/sources/list/servers", "['https://a', 'https://b']"}});
  EXPECT_EQ(std::get<StoreIndexesFetch>(*s.resolve("list")), (StoreIndexesFetch{"st", {"https://a", "https://b"}}));
  // Filing new text under the same pointer replaces the expression, so the source `list` runs
  // through the next cases unchanged. An empty list and null both mean nothing to fetch.
  s.index.add_expression("/sources/list/servers", "[]");
  EXPECT_TRUE(std::holds_alternative<NoFetch>(*s.resolve("list")));
  s.index.add_expression("/sources/list/servers", "null");
  EXPECT_TRUE(std::holds_alternative<NoFetch>(*s.resolve("list")));
  // A single text is not taken as a list of one. The value as a whole is at fault, so the message
  // names `servers` without an index.
  s.index.add_expression("/sources/list/servers", "'https://a'");
  CoreError text = error_of(s.resolve("list"));
  EXPECT_EQ(text.id, std::optional<std::string>("STORECLIENT_INDEXES_SERVERS_INVALID"));
  EXPECT_EQ(text.message, "스토어 서버 목록의 servers은 문자열 배열 또는 그 항목이 아닙니다. 앱 작성자가 서버 목록 값을 확인해야 합니다.");
  // Items 2 and 3 are both numbers; the message names the first of them, counted from zero, as
  // `servers[2]`.
  s.index.add_expression("/sources/list/servers", "['a', 'b', 3, 4]");
  EXPECT_EQ(error_of(s.resolve("list")).message,
            "스토어 서버 목록의 servers[2]은 문자열 배열 또는 그 항목이 아닙니다. 앱 작성자가 서버 목록 값을 확인해야 합니다.");

  s.add("index", R"({"kind":"store","store":"index","permission":"st","server":"https://a"})");
  EXPECT_EQ(std::get<StoreIndexFetch>(*s.resolve("index")), (StoreIndexFetch{"st", "https://a"}));
  s.add("index_bad", R"({"kind":"store","store":"index","permission":"st","server":5})");
  EXPECT_EQ(error_of(s.resolve("index_bad")).id, std::optional<std::string>("STORECLIENT_INDEX_SERVER_INVALID"));

  // With a good server, an absent id means no fetch, while the literal 7 in `app_bad_id` below is
  // an error: a missing value and a value of the wrong type are told apart.
  s.add("app", R"({"kind":"store","store":"app","permission":"st","server":"https://a","id":{"state":"absent"}})");
  EXPECT_TRUE(std::holds_alternative<NoFetch>(*s.resolve("app")));
  s.add("app_bad_server", R"({"kind":"store","store":"app","permission":"st","server":5,"id":{"item":"x"}})");
  EXPECT_EQ(error_of(s.resolve("app_bad_server")).id,
            std::optional<std::string>("STORECLIENT_DETAIL_SERVER_INVALID"));  // id never evaluated
  s.add("app_bad_id", R"({"kind":"store","store":"app","permission":"st","server":"https://a","id":7})");
  EXPECT_EQ(error_of(s.resolve("app_bad_id")).id, std::optional<std::string>("STORECLIENT_DETAIL_ID_INVALID"));
  s.add("app_ok", R"({"kind":"store","store":"app","permission":"st","server":"https://a","id":"wx"})");
  EXPECT_EQ(std::get<StoreAppFetch>(*s.resolve("app_ok")), (StoreAppFetch{"st", "https://a", "wx"}));
}

TEST(PageNext, VariablesAndInput) {
  json::Value page = json_of("{\"next\":\"abc\",\"items\":[1,2]}");
  // The result shows which argument feeds which variable: 20 arrives as `$loaded` and 1 as
  // `$pages`, while the bare name `next` is read from the page itself.
  EXPECT_EQ(json::to_string(*evaluate_page_next_expression("[$pages, $loaded, next]", page, 20, 1)),
            "[1.0,20.0,\"abc\"]");
  // A field the page lacks is a successful null, not a failure.
  EXPECT_EQ(json::to_string(*evaluate_page_next_expression("missing", page, 0, 1)), "null");
  // Text that does not parse and an expression that raises an error while running both come back
  // as failures; the first must also carry a message.
  auto syntax = evaluate_page_next_expression("next[", page, 0, 1);
  ASSERT_FALSE(syntax);
  EXPECT_FALSE(syntax.error().empty());
  EXPECT_FALSE(evaluate_page_next_expression("$error('stop')", page, 0, 1));
}

}  // namespace
}  // namespace qv::data
