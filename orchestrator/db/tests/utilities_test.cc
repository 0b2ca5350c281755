/*
 * Pins the exact text of the error log line, known SHA-256 digests, the time stamp forms of one
 * fixed instant and the detail that a database error leaves on a catalogue error.
 */
#include <gtest/gtest.h>

#include "orchestrator/db/utilities.h"

namespace qv::orch {
namespace {

TEST(Utilities, LogLineDigestAndTimes) {
  CoreError e = core_error_new("X_ID", ErrorCode::Server, "x");
  // Without an id the line shows "-" in its place.
  e.id.reset();
  EXPECT_EQ(core_error_log_line(e, "mcp"), "[오류] - 분류=server 상태=mcp x\n");
  e.id = "SOME_ID";
  e.code = ErrorCode::NotFound;
  e.details = {"not written"};
  EXPECT_EQ(core_error_log_line(e, "500"), "[오류] SOME_ID 분류=not_found 상태=500 x\n");

  EXPECT_EQ(sha256_hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // The instant lies 123 ms after a whole second: the short form drops the fraction and the long
  // form prints it as ".123".
  auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1794150000123));
  EXPECT_EQ(format_rfc3339(t, false, true), "2026-11-08T15:00:00Z");
  EXPECT_EQ(format_rfc3339(t, true, true), "2026-11-08T15:00:00.123Z");
  std::string now = now_rfc3339();
  // Whole seconds with "Z" take 10 + 1 + 8 + 1 = 20 characters, so a fraction or "+00:00" would
  // change the length.
  EXPECT_EQ(now.size(), 20u);
  EXPECT_EQ(now.back(), 'Z');

  sql::DbError db{sql::DbErrorKind::NoRows, "Query returned no rows", 0};
  CoreError with = error_with_source_detail(core_error_new("A", ErrorCode::Server, "m"), db);
  EXPECT_EQ(with.details, std::vector<std::string>{"Query returned no rows"});
  EXPECT_EQ(layout_entities_read_failed_with_detail(db).details, std::vector<std::string>{"Query returned no rows"});
}

}  // namespace
}  // namespace qv::orch
