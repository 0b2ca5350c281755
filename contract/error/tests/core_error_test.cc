/*
 * Checks the texts made from an error value: its JSON form, its diagnostic form, and the texts of
 * I/O and JSON errors. Cases build errors with core_error_new, or fill a CoreError by hand to
 * leave the id absent, then append details. They compare whole texts, so member order and spacing
 * count as much as the values.
 */
#include <gtest/gtest.h>

#include "contract/error/core_error.h"
#include "contract/error/source_error.h"
#include "platform/json/error.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

#include <cerrno>

namespace qv {
namespace {

TEST(CoreErrorTest, KindsHaveJsonAndDiagnosticNamesInOrder) {
  // The index here is the numeric value of the ErrorCode, so this list must follow the enum's
  // order and hold an entry for each of the kErrorCodeCount codes; index 2, for example, is
  // checked against "not_found".
  const char* json[] = {"invalid_request", "unauthorized", "not_found", "invalid_app_definition",
                        "unsupported_app", "permission_denied", "not_granted", "path_outside_root",
                        "conflict", "login_required", "binding_conflict", "io", "server", "unavailable",
                        "invalid_name", "file_busy", "trash_unavailable"};
  for (int i = 0; i < kErrorCodeCount; ++i) {
    auto code = static_cast<ErrorCode>(i);
    EXPECT_EQ(error_code_name(code), json[i]);
  }
  EXPECT_EQ(error_code_diagnostic_name(ErrorCode::InvalidAppDefinition), "InvalidAppDefinition");
  EXPECT_EQ(error_code_diagnostic_name(ErrorCode::Io), "Io");
}

TEST(CoreErrorTest, EmptyMessageStillWritesEmptyDetails) {
  CoreError e = core_error_new("X_Y", ErrorCode::NotFound, "");
  EXPECT_EQ(core_error_to_json(e), R"({"id":"X_Y","code":"not_found","message":"","details":[]})");
}

TEST(CoreErrorTest, DetailsAppendInOrder) {
  CoreError e = core_error_new("A", ErrorCode::Io, "m");
  e = core_error_with_details(std::move(e), {"one", "two"});
  // An empty list in the middle must add nothing: the details go from two lines to three, with no
  // blank line between.
  e = core_error_with_details(std::move(e), {});
  e = core_error_with_details(std::move(e), {"three"});
  EXPECT_EQ(e.details, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(CoreErrorTest, JsonFormOmitsAbsentIdAndEscapesTexts) {
  // Filled by hand because core_error_new takes an id. Without one, the JSON leaves the "id" key
  // out rather than writing null or "".
  CoreError e;
  e.code = ErrorCode::Io;
  e.message = "x";
  EXPECT_EQ(core_error_to_json(e), R"({"code":"io","message":"x","details":[]})");

  CoreError f = core_error_new("A_B", ErrorCode::Server, "따옴표 \"q\" \\ 줄\n끝\x01");
  f = core_error_with_details(std::move(f), {"탭\t", ""});
  EXPECT_EQ(core_error_to_json(f),
            "{\"id\":\"A_B\",\"code\":\"server\",\"message\":\"따옴표 \\\"q\\\" \\\\ 줄\\n끝\\u0001\","
            "\"details\":[\"탭\\t\",\"\"]}");
}

TEST(CoreErrorTest, DiagnosticForm) {
  CoreError e = core_error_new("APP_X", ErrorCode::NotFound, "말 \"a\"\\");
  e = core_error_with_details(std::move(e), {"a", "b\nc"});
  EXPECT_EQ(core_error_diagnostic(e),
            "CoreError { id: Some(\"APP_X\"), code: NotFound, message: \"말 \\\"a\\\"\\\\\", "
            "details: [\"a\", \"b\\nc\"] }");
  // Here an absent id is shown, as None, unlike in the JSON form.
  CoreError none;
  none.code = ErrorCode::TrashUnavailable;
  EXPECT_EQ(core_error_diagnostic(none), "CoreError { id: None, code: TrashUnavailable, message: \"\", details: [] }");
}

TEST(SourceErrorTest, IoAndJsonTexts) {
  EXPECT_EQ(io_error_text(IoError::from_errno(ENOENT)), "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text(IoError::other("stream did not contain valid UTF-8")),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(json_error_text("expected value", 3, 14), "expected value at line 3 column 14");
  EXPECT_EQ(json_error_text("EOF while parsing"), "EOF while parsing");
  // The stray "]" follows the first line feed, so the line must be 2. The column is read from the
  // error itself, which leaves only its place in the text under test.
  auto r = json::parse("{\n  \"a\": ]");
  ASSERT_FALSE(r);
  const json::ParseError& e = r.error();
  EXPECT_EQ(json_error_text(e), e.message() + " at line 2 column " + std::to_string(e.column()));
}

TEST(CoreErrorTest, JsonFormInsideAnotherRecord) {
  std::string out;
  json::Writer w(out);
  w.begin_object().key("error");
  // Writes into an object that is already open, right after its key. The writer must stay usable
  // afterwards, so that "ok" gets its comma.
  write_core_error(w, core_error_new("A", ErrorCode::Conflict, "m"));
  w.key("ok").boolean(false).end_object();
  EXPECT_EQ(out, R"({"error":{"id":"A","code":"conflict","message":"m","details":[]},"ok":false})");
}

}  // namespace
}  // namespace qv
