// The shell's answer to a store update request as it goes out: "status" first, then the variant's
// members in order, every member written; and read back to the same answer.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/declarations/store_update.h"

namespace qv::decl {
namespace {

// Every result is written alone, then inside an answer, and the answer is read back and compared.
// A member that is written but not read, or read into the wrong variant, therefore shows up in the
// last comparison.
TEST(StoreUpdateWritten, EachResultAndTheAnswer) {
  const StoreOrigin origin{"https://store.example/", "notes", 4, "sha256:ab"};
  // The origin text is spliced into several rows, so its member order is fixed in one place.
  const std::string origin_text =
      R"("origin":{"store_url":"https://store.example/","store_app_id":"notes","release":4,"digest":"sha256:ab"})";
  // The quotes in the message check that they are escaped on writing and restored on reading; the
  // Korean letters must pass through unchanged.
  CoreError failed = core_error_new("STORE_X", ErrorCode::Conflict, "충돌 \"따옴표\"");
  failed.details = {"d1"};
  struct Case {
    const char* name;
    StoreUpdateResult result;
    std::string want;
  } cases[] = {
      {"installed", StoreUpdateInstalled{origin, 7}, R"({"status":"installed",)" + origin_text + R"(,"version":7})"},
      {"unchanged, only the tag differing", StoreUpdateUnchanged{origin, 7},
       R"({"status":"unchanged",)" + origin_text + R"(,"version":7})"},
      {"largest version", StoreUpdateInstalled{origin, 4294967295u},
       R"({"status":"installed",)" + origin_text + R"(,"version":4294967295})"},
      {"consent required", StoreUpdateConsentRequired{"c-1"}, R"({"status":"consent_required","consent_request_id":"c-1"})"},
      {"error", StoreUpdateFailed{failed},
       R"({"status":"error","error":{"id":"STORE_X","code":"conflict","message":"충돌 \"따옴표\"","details":["d1"]}})"},
  };
  // Installed and unchanged carry the same members, so the status alone decides which one is read
  // back. The largest version, 4294967295, is 2^32 - 1 and must survive the round trip.
  for (const Case& c : cases) {
    EXPECT_EQ(codec::to_text(c.result), c.want) << c.name;
    const StoreUpdateResponse answer{"req-1", c.result};
    const std::string text = codec::to_text(answer);
    EXPECT_EQ(text, R"({"request_id":"req-1","result":)" + c.want + "}") << c.name;
    auto back = codec::from_text<StoreUpdateResponse>(text);
    // The assertion keeps *back from being used when reading failed.
    ASSERT_TRUE(back) << c.name << ": " << back.error().message;
    EXPECT_EQ(*back, answer) << c.name;
  }
}

}  // namespace
}  // namespace qv::decl
