// The names that the core's record readers give in a type error: "struct T" for a record, "struct
// variant U::V" for a struct variant, and "struct T with N elements" for a positional form that ends
// early. Every reader of a type (JSON text, a parsed value, buffered content) names it alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "contract/codec/codec.h"
#include "contract/comments/comment_anchor.h"
#include "contract/comments/comment_records.h"
#include "contract/comments/comment_replies.h"
#include "contract/declarations/store.h"
#include "contract/declarations/window_control_exchange.h"
#include "contract/registry/pairing_records.h"
#include "core/apps/builtin_assets.h"
#include "core/state_files/link_file.h"
#include "core/store_client/store_records.h"
#include "platform/json/reader.h"

namespace qv::core {
namespace {

using Read = std::function<std::string(std::string_view)>;

// The failure texts of the three readers of T, joined by " | " ("read" for a reader that succeeds).
template <class T>
std::string three_readers(std::string_view text) {
  // Reads T straight from the text. This result comes first in the joined string, which the
  // positional test below relies on.
  auto text_read = codec::from_text<T>(text);
  std::string out = text_read ? "read" : text_read.error().message;
  // The second reader works on a parsed value. Text that is not JSON ends here with "bad fixture",
  // which matches no expected text, so a mistake in a test's input shows up as a failure.
  auto value = json::parse(text);
  if (!value) return out + " | bad fixture";
  auto value_read = codec::from_value<T>(*value);
  out += " | " + (value_read ? std::string("read") : value_read.error().message);
  // The third reader takes content that was buffered from the text before the type was known. It
  // is moved into the reader, so it cannot be used again after that.
  auto content = codec::content_from_text(text);
  if (!content) return out + " | bad fixture";
  auto content_read = codec::from_content<T>(std::move(*content));
  // A successful read adds just the word "read". The value is dropped, because these tests compare
  // the failure texts and not what was read.
  out += " | " + (content_read ? std::string("read") : content_read.error().message);
  return out;
}

// The expected string for the case where all three readers say the same. The separator has to be
// the one three_readers puts between its parts.
std::string thrice(const std::string& text) { return text + " | " + text + " | " + text; }

TEST(RecordTypeNames, TypeErrorsNameTheRecord) {
  struct Case {
    // Used as the label of a failed case. The name that is checked comes from expected, not from
    // here.
    const char* type;
    // Holds three_readers for one type. The std::function hides the type, which lets records of
    // different types share one table and one loop.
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
      // Pairing.
      {"PairStartReply", three_readers<registry::PairStartReply>, "struct PairStartReply"},
      {"PairPollReply", three_readers<registry::PairPollReply>, "internally tagged enum PairPollReply"},
      // Store records.
      {"StoreRelease", three_readers<store::StoreRelease>, "struct StoreRelease"},
      {"StoreOrigin", three_readers<decl::StoreOrigin>, "struct StoreOrigin"},
      // Comment records and the answers of the comment routes.
      {"AppCommentSummary", three_readers<comments::AppCommentSummary>, "struct AppCommentSummary"},
      {"AppCommentReply", three_readers<comments::AppCommentReply>, "struct AppCommentReply"},
      {"AppCommentAppMeta", three_readers<comments::AppCommentAppMeta>, "struct AppCommentAppMeta"},
      {"AppCommentImageMeta", three_readers<comments::AppCommentImageMeta>, "struct AppCommentImageMeta"},
      {"AppCommentAnchor", three_readers<comments::AppCommentAnchor>, "struct AppCommentAnchor"},
      {"AppCommentRect", three_readers<comments::AppCommentRect>, "struct AppCommentRect"},
      {"AppCommentPoint", three_readers<comments::AppCommentPoint>, "struct AppCommentPoint"},
      {"AppCommentQuote", three_readers<comments::AppCommentQuote>, "struct AppCommentQuote"},
      {"AppCommentElement", three_readers<comments::AppCommentElement>, "struct AppCommentElement"},
      {"AppCommentOrigin", three_readers<comments::AppCommentOrigin>, "internally tagged enum AppCommentOrigin"},
      {"AppCommentOrigin::Store", three_readers<comments::AppCommentOriginStore>, "struct variant AppCommentOrigin::Store"},
      {"ThreadReply", three_readers<comments::ThreadReply>, "struct ThreadReply"},
      {"ReplyMetaReply", three_readers<comments::ReplyMetaReply>, "struct ReplyMetaReply"},
      {"ThreadMetaReply", three_readers<comments::ThreadMetaReply>, "struct ThreadMetaReply"},
      {"MetaReply", three_readers<comments::MetaReply>, "struct MetaReply"},
      // Window-control requests of the device event stream.
      {"WindowControlRequest", three_readers<decl::WindowControlRequest>, "struct WindowControlRequest"},
      {"WindowControlOperation", three_readers<decl::WindowControlOperation>,
       "internally tagged enum WindowControlOperation"},
      {"WindowControlOperation::Read", three_readers<decl::ReadWindowOperation>,
       "struct variant WindowControlOperation::Read"},
      {"WindowControlOperation::Act", three_readers<decl::ActWindowOperation>,
       "struct variant WindowControlOperation::Act"},
  };
  // A string and a boolean are neither an object nor an array, so a reader has to give up on the
  // type before it looks at any member. That brings out the bare name of the record, whatever
  // members it has.
  for (const Case& c : cases) {
    // The whole string is compared, so one reader that names the type differently fails the case.
    // For LinkFile the expected string is three times: invalid type: string "x", expected struct
    // LinkFile.
    EXPECT_EQ(c.read(R"("x")"), thrice(std::string("invalid type: string \"x\", expected ") + c.expected)) << c.type;
    // The value is quoted by its kind: backticks around a boolean, double quotes around a string.
    EXPECT_EQ(c.read("true"), thrice(std::string("invalid type: boolean `true`, expected ") + c.expected)) << c.type;
  }
}

TEST(RecordTypeNames, ShortPositionalFormsGiveTheLongerText) {
  // A positional form is an array whose elements fill the members in order. The length in the
  // error is the place of the first missing element that has no default, not the size of the
  // input: "[]" gives 2 for LinkFile. "[[]]" has one element and also gives 2, because the cursor
  // that should follow may be missing.
  struct Case {
    const char* type;
    Read read;
    // The JSON array given to all three readers. When the type is a tagged enum, its first element
    // is the tag and is not counted: ["act","v"] reports length 1, for "v" alone.
    const char* in;
    // The start of the expected result. Some entries stop at "with" and so leave the number of
    // elements open; a new member in such a record does not break the case.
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
      {"PairStartReply", three_readers<registry::PairStartReply>, R"(["d","u","t"])",
       "invalid length 3, expected struct PairStartReply with 4 elements"},
      {"StoreRelease", three_readers<store::StoreRelease>, "[]", "invalid length 0, expected struct StoreRelease with 3 elements"},
      {"StoreOrigin", three_readers<decl::StoreOrigin>, R"(["https://s","notes",3])",
       "invalid length 3, expected struct StoreOrigin with 4 elements"},
      {"AppCommentSummary", three_readers<comments::AppCommentSummary>, "[]",
       "invalid length 0, expected struct AppCommentSummary with 20 elements"},
      {"AppCommentReply", three_readers<comments::AppCommentReply>, "[]",
       "invalid length 0, expected struct AppCommentReply with 4 elements"},
      {"AppCommentAppMeta", three_readers<comments::AppCommentAppMeta>, "[]",
       "invalid length 0, expected struct AppCommentAppMeta with 5 elements"},
      {"AppCommentImageMeta", three_readers<comments::AppCommentImageMeta>, "[]",
       "invalid length 0, expected struct AppCommentImageMeta with 5 elements"},
      {"AppCommentAnchor", three_readers<comments::AppCommentAnchor>, "[]",
       "invalid length 0, expected struct AppCommentAnchor with 16 elements"},
      {"WindowControlRequest", three_readers<decl::WindowControlRequest>, R"(["r","w","t"])",
       "invalid length 3, expected struct WindowControlRequest with 4 elements"},
      {"WindowControlOperation::Act", three_readers<decl::WindowControlOperation>, R"(["act","v"])",
       "invalid length 1, expected struct variant WindowControlOperation::Act with 3 elements"},
      // The asset manifest takes the object form only.
      {"BundledAsset", three_readers<BundledAsset>, "[]", "invalid type: sequence, expected struct BundledAsset"},
  };
  for (const Case& c : cases) {
    // The joined string starts with the text reader's answer, so cutting it to the length of want
    // compares that part. The full string is printed when a case fails, which shows what the other
    // two readers said.
    const std::string got = c.read(c.in);
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.type << ": " << got;
  }
}

// Inside the pairing poll's reply the variants keep their names: the pending reply takes no members
// from a positional form.
TEST(RecordTypeNames, PairPollReplyVariants) {
  // The array holds nothing but the tag, and that is a complete pending reply for all three
  // readers.
  EXPECT_EQ(three_readers<registry::PairPollReply>(R"(["pending"])"), "read | read | read");
  // The tag is taken off first, so the length counts "d" alone and the text is the same as when
  // PairApproved is read from ["d"] by itself. Here all three readers are compared.
  EXPECT_EQ(three_readers<registry::PairPollReply>(R"(["approved","d"])"),
            thrice("invalid length 1, expected struct variant PairPollReply::Approved with 2 elements"));
}

}  // namespace
}  // namespace qv::core
