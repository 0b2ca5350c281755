/*
 * Pins the JSON text of the parts that make up a preview report, without a database or an app
 * definition. Binding results and source states are built by hand and passed to the writers, while
 * the helpers for pointers, server names and masking get plain strings. Most checks compare whole
 * strings, so a changed member order or an extra null member fails them too.
 */
#include <gtest/gtest.h>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/preview/report.h"
#include "orchestrator/preview/sources.h"
#include "orchestrator/preview/values.h"
#include "platform/json/writer.h"

namespace qv::preview {
namespace {

// Pointer, block and field are fixed, so the tests vary only the result and the limit.
std::string entry(BindingResult r, std::uint64_t max_chars = kDefaultMaxChars) {
  return json::to_string(write_binding_entry("/ui/text", "text", "text", std::move(r), max_chars));
}

TEST(PreviewReport, ReadyValuesAreCutByCharacters) {
  // The limit counts characters of the value's JSON text, quotes included. "ab" therefore needs 4,
  // and a limit of 3 loses the closing quote. The ten Korean syllables need 12 characters,
  // although they take 32 bytes in UTF-8.
  struct Case {
    json::Value value;
    std::uint64_t max_chars;
    std::string shown;
    bool truncated;
  } cases[] = {
      {json::Value("ab"), 1, "\"", true},
      {json::Value("ab"), 4, "\"ab\"", false},
      {json::Value("ab"), 3, "\"ab", true},
      {json::Value("가나다라마바사아자차"), 12, "\"가나다라마바사아자차\"", false},
      {json::Value("가나다라마바사아자차"), 11, "\"가나다라마바사아자차", true},
      {json::Value(), 20000, "null", false},
  };
  for (const Case& c : cases) {
    // `shown` is itself JSON text, so writing it as a string quotes and escapes it a second time.
    const std::string expected = R"({"pointer":"/ui/text","block":"text","field":"text","truncated":)" +
                                 std::string(c.truncated ? "true" : "false") + R"(,"status":"ready","value":)" +
                                 json::to_string(json::Value(c.shown)) + "}";
    EXPECT_EQ(entry(BindingResult::ready(c.value), c.max_chars), expected);
  }
}

TEST(PreviewReport, EntriesOfEveryStatus) {
  BindingResult loading;
  loading.kind = BindingResult::Kind::Loading;
  EXPECT_EQ(entry(loading), R"({"pointer":"/ui/text","block":"text","field":"text","truncated":false,"status":"loading"})");
  BindingResult login;
  login.kind = BindingResult::Kind::LoginRequired;
  login.permission = "mail";
  EXPECT_EQ(entry(login), R"({"pointer":"/ui/text","block":"text","field":"text","truncated":false,)"
                          R"("status":"login_required","message":"로그인이 필요한 권한: mail"})");
  // Without an id and details those two members are left out, whereas an empty retry list is still
  // written as [].
  BindingResult bare;
  bare.kind = BindingResult::Kind::Failed;
  bare.message = "m";
  EXPECT_EQ(entry(bare), R"({"pointer":"/ui/text","block":"text","field":"text","truncated":false,)"
                         R"("status":"failed","message":"m","retry":[]})");
  BindingResult full = bare;
  full.id = "X";
  full.retry = {"a"};
  full.details = std::vector<std::string>{"d"};
  EXPECT_EQ(entry(full), R"({"pointer":"/ui/text","block":"text","field":"text","truncated":false,)"
                         R"("status":"failed","message":"m","id":"X","retry":["a"],"details":["d"]})");
}

TEST(PreviewReport, FailedSourcesAndMetadata) {
  SourceStates statuses;
  std::map<std::string, json::Value, std::less<>> reports;
  // One call fills both maps, the state that the metadata is made from and the report under
  // "sources". No byte count means no "bytes" member; with 12 it is written last.
  record_failed_source(statuses, reports, "a", core_error_new("A_FAILED", ErrorCode::Server, "broke"), std::nullopt);
  record_failed_source(statuses, reports, "b", err_data_preview_relay_json_invalid("b"), 12);
  EXPECT_EQ(json::to_string(reports["a"]), R"({"state":"failed","message":"broke","id":"A_FAILED","details":[]})");
  EXPECT_TRUE(json::to_string(reports["b"]).ends_with(R"(,"details":[],"bytes":12})")) << json::to_string(reports["b"]);
  SourceState ready;
  ready.kind = SourceState::Kind::Ready;
  // This text is no timestamp. It is passed through as updated_at, and updated_time stays null
  // instead of causing a failure.
  ready.updated_at = "yesterday";
  statuses["c"] = ready;
  statuses["d"] = SourceState{};
  auto meta = source_meta_json(statuses);
  // Metadata spells out what is unknown as null, unlike the report of the same source above, which
  // leaves it out.
  EXPECT_EQ(json::to_string(meta["a"]), R"({"state":"failed","updated_at":null,"updated_time":null,"stale":false,)"
                                        R"("message":"broke","id":"A_FAILED","details":[]})");
  EXPECT_EQ(json::to_string(meta["c"]),
            R"({"state":"ready","updated_at":"yesterday","updated_time":null,"stale":false,"message":null})");
  EXPECT_EQ(json::to_string(meta["d"]),
            R"({"state":"idle","updated_at":null,"updated_time":null,"stale":false,"message":null})");
  // A readable timestamp gives a five-character updated_time. Only the length is checked, not the
  // digits.
  ready.updated_at = "2026-12-18T10:15:00Z";
  statuses["c"] = ready;
  auto meta_now = source_meta_json(statuses);  // kept: `time` points into it
  const json::Value* time = meta_now["c"].find("updated_time");
  ASSERT_TRUE(time && time->is_string());
  EXPECT_EQ(time->as_string().size(), 5u);
  // The status form: failed without id and details has exactly three members.
  SourceState failed;
  failed.kind = SourceState::Kind::Failed;
  failed.message = "m";
  // This form writes has_value, which the reports filled by record_failed_source do not have.
  EXPECT_EQ(json::to_string(source_state_json(failed)), R"({"state":"failed","message":"m","has_value":false})");
  EXPECT_EQ(json::to_string(source_state_json(SourceState{})), R"({"state":"idle"})");
}

TEST(PreviewReport, PointersBlocksAndTexts) {
  // ~1 stands for a slash and ~0 for a tilde. In x~01 the tilde must be restored last; otherwise
  // the result would be x/ and not x~1.
  EXPECT_EQ(field_of("/ui/0/props/a~1b"), "a/b");
  EXPECT_EQ(field_of("/ui/0/x~01"), "x~1");
  EXPECT_EQ(field_of("/ui/"), "");
  EXPECT_EQ(field_of("plain"), "plain");
  // /ui/children/1 is also the beginning of /ui/children/10 as plain text, so these cases show
  // that a block must match whole segments.
  const BlockList blocks{{"/ui", "stack"}, {"/ui/children/1", "text"}, {"/ui/children/10", "image"}};
  EXPECT_EQ(block_of(blocks, "/ui/children/1/text"), "text");
  EXPECT_EQ(block_of(blocks, "/ui/children/10/src"), "image");
  EXPECT_EQ(block_of(BlockList{{"/ui/1", "text"}}, "/ui/10/text"), "unknown");
  EXPECT_EQ(block_of(blocks, "/window_title/title"), "unknown");
  // The label keeps the host and drops scheme, port and path. A text without a host, mailto
  // included, gets the fixed label for an unknown server.
  EXPECT_EQ(connection_server_label("https://api.example.com:8443/v1"), "api.example.com");
  EXPECT_EQ(connection_server_label("not a url"), "알 수 없는 서버");
  EXPECT_EQ(connection_server_label("mailto:x@y"), "알 수 없는 서버");
  // Matches do not overlap, so four letters hold two of them. An empty secret changes nothing.
  EXPECT_EQ(preview_mask_text("aaaa", "aa"), "[가림][가림]");
  EXPECT_EQ(preview_mask_text("abc", ""), "abc");
}

}  // namespace
}  // namespace qv::preview
