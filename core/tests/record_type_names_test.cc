// The names that the core's record readers give in a type error: "struct T" for a record, "struct
// variant U::V" for a struct variant, and "struct T with N elements" for a positional form that ends
// early. Every reader of a type (JSON text, a parsed value, buffered content) names it alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "contract/codec/codec.h"
#include "contract/comments/comment_records.h"
#include "contract/comments/comment_replies.h"
#include "contract/registry/pairing_records.h"
#include "core/builtin_assets.h"
#include "core/link_file.h"
#include "core/store_client/store_records.h"
#include "platform/json/reader.h"

namespace qv::core {
namespace {

using Read = std::function<std::string(std::string_view)>;

// The failure texts of the three readers of T, joined by " | " ("read" for a reader that succeeds).
template <class T>
std::string three_readers(std::string_view text) {
  auto text_read = codec::from_text<T>(text);
  std::string out = text_read ? "read" : text_read.error().message;
  auto value = json::parse(text);
  if (!value) return out + " | bad fixture";
  auto value_read = codec::from_value<T>(*value);
  out += " | " + (value_read ? std::string("read") : value_read.error().message);
  auto content = codec::content_from_text(text);
  if (!content) return out + " | bad fixture";
  auto content_read = codec::from_content<T>(std::move(*content));
  out += " | " + (content_read ? std::string("read") : content_read.error().message);
  return out;
}

std::string thrice(const std::string& text) { return text + " | " + text + " | " + text; }

TEST(RecordTypeNames, TypeErrorsNameTheRecord) {
  struct Case {
    const char* type;
    Read read;
    const char* expected;  // the name after "expected "
  } cases[] = {
      {"LinkFile", three_readers<LinkFile>, "struct LinkFile"},
      {"BundledAsset", three_readers<BundledAsset>, "struct BundledAsset"},
      {"RawIndex", three_readers<store::RawIndex>, "struct RawIndex"},
      {"RawItem", three_readers<store::RawItem>, "struct RawItem"},
      {"RawDetail", three_readers<store::RawDetail>, "struct RawDetail"},
      {"Manifest", three_readers<store::Manifest>, "struct Manifest"},
      {"ManifestFile", three_readers<store::ManifestFile>, "struct ManifestFile"},
      {"PairPollReply::Pending", three_readers<registry::PairPending>, "struct variant PairPollReply::Pending"},
      {"PairPollReply::Approved", three_readers<registry::PairApproved>, "struct variant PairPollReply::Approved"},
      {"AppCommentListReply", three_readers<comments::AppCommentListReply>, "struct AppCommentListReply"},
      {"AppCommentThread", three_readers<comments::AppCommentThread>, "struct AppCommentThread"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(R"("x")"), thrice(std::string("invalid type: string \"x\", expected ") + c.expected)) << c.type;
    EXPECT_EQ(c.read("true"), thrice(std::string("invalid type: boolean `true`, expected ") + c.expected)) << c.type;
  }
}

TEST(RecordTypeNames, ShortPositionalFormsGiveTheLongerText) {
  struct Case {
    const char* type;
    Read read;
    const char* in;
    const char* want;
  } cases[] = {
      // The first two members have defaults, so the first missing element is the third.
      {"LinkFile", three_readers<LinkFile>, "[]", "invalid length 2, expected struct LinkFile with 7 elements"},
      {"ManifestFile", three_readers<store::ManifestFile>, "[]", "invalid length 0, expected struct ManifestFile with"},
      {"RawIndex", three_readers<store::RawIndex>, "[]", "invalid length 0, expected struct RawIndex with"},
      // A missing cursor is none, so the first missing element of a listing page is its revision.
      {"AppCommentListReply", three_readers<comments::AppCommentListReply>, "[[]]",
       "invalid length 2, expected struct AppCommentListReply with"},
      {"PairPollReply::Approved", three_readers<registry::PairApproved>, R"(["d"])",
       "invalid length 1, expected struct variant PairPollReply::Approved with 2 elements"},
      // The asset manifest takes the object form only.
      {"BundledAsset", three_readers<BundledAsset>, "[]", "invalid type: sequence, expected struct BundledAsset"},
  };
  for (const Case& c : cases) {
    const std::string got = c.read(c.in);
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.type << ": " << got;
  }
}

// Inside the pairing poll's reply the variants keep their names: the pending reply takes no members
// from a positional form.
TEST(RecordTypeNames, PairPollReplyVariants) {
  EXPECT_EQ(three_readers<registry::PairPollReply>(R"(["pending"])"), "read | read | read");
  EXPECT_EQ(three_readers<registry::PairPollReply>(R"(["approved","d"])"),
            thrice("invalid length 1, expected struct variant PairPollReply::Approved with 2 elements"));
}

}  // namespace
}  // namespace qv::core
