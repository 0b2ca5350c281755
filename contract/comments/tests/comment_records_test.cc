/*
 * Feeds JSON texts through the codec for the comment records and checks either the text written
 * back or the wording of the failure. A text goes in through `codec::from_text<T>`; an accepted
 * value goes back out through `codec::to_text`, so one string comparison covers what was read,
 * what was dropped and the order of members. Refusals are mostly matched on a fragment of the
 * rendered error, which also carries the path of the failing member. Some tests look at fields
 * directly or build a thread in code instead. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/comments/comment_records.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::comments {
namespace {

// Reads `text` as a T and returns what the codec writes for it. A refused text marks the test
// failed but does not stop it; the empty string returned then spares the dereference of a value
// that is not there, and the caller's comparison fails too.
template <class T>
std::string round_trip(std::string_view text) {
  auto v = codec::from_text<T>(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error().rendered());
  return v.ok() ? codec::to_text(*v) : "";
}

// The counterpart of `round_trip`: expects `text` to be refused and returns the rendered error for
// the caller to search. If the text is accepted the result is empty, so a search for a fragment
// fails as well. Callers that ignore the result check only that the text is refused, not why.
template <class T>
std::string refusal(std::string_view text) {
  auto v = codec::from_text<T>(text);
  EXPECT_FALSE(v.ok()) << text;
  return v.ok() ? "" : v.error().rendered();
}

TEST(CommentRecords, AnchorWritesOnlyWhatItHolds) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Output follows the record's own member order whatever the input order, and a null member is
  // left out like an absent one. An empty `repeat_chain` is a value and stays. `row_identity` is
  // carried as free JSON: its keys keep their order (`b` before `a`) and 7 stays an integer, while
  // the typed coordinates turn 0 into 0.0. A variant may come as a name or as an object holding
  // null, and the array form may stop after the two required members.
  const Case cases[] = {
      {R"({"kind":"block","schema_version":1})", R"({"schema_version":1,"kind":"block"})"},
      {R"({"schema_version":1,"kind":"row","pointer":null,"row_identity":null})", R"({"schema_version":1,"kind":"row"})"},
      {R"({"schema_version":1,"kind":"row","repeat_chain":[],"row_identity":{"b":1,"a":[7]}})",
       R"({"schema_version":1,"kind":"row","repeat_chain":[],"row_identity":{"b":1,"a":[7]}})"},
      {R"({"schema_version":1,"kind":"row","row_identity":7.5})", R"({"schema_version":1,"kind":"row","row_identity":7.5})"},
      {R"({"schema_version":1,"kind":"point","frame_rel":{"x":0,"y":1},"frame_css_width":640})",
       R"({"schema_version":1,"kind":"point","frame_rel":{"x":0.0,"y":1.0},"frame_css_width":640.0})"},
      {R"({"schema_version":2,"kind":{"control":null},"element":{"tag":"button"}})",
       R"({"schema_version":2,"kind":"control","element":{"tag":"button"}})"},
      {R"([1,"point"])", R"({"schema_version":1,"kind":"point"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<AppCommentAnchor>(c.in), c.out) << c.in;
}

TEST(CommentRecords, AnchorRefusals) {
  EXPECT_NE(refusal<AppCommentAnchor>(R"({"kind":"block"})").find("missing field `schema_version`"), std::string::npos);
  EXPECT_NE(refusal<AppCommentAnchor>(R"({"schema_version":1})").find("missing field `kind`"), std::string::npos);
  EXPECT_NE(refusal<AppCommentAnchor>(R"({"schema_version":-1,"kind":"block"})").find("u32"), std::string::npos);
  // 4294967296 is 2^32, one above the largest u32, so the value has to be refused rather than
  // wrapped to 0.
  EXPECT_NE(refusal<AppCommentAnchor>(R"({"schema_version":4294967296,"kind":"block"})").find("u32"), std::string::npos);
  EXPECT_NE(refusal<AppCommentAnchor>(R"({"schema_version":1,"kind":"blok"})").find("`point`"), std::string::npos);
  EXPECT_NE(refusal<AppCommentAnchor>(R"({"schema_version":1,"kind":"row","extra":1})").find("unknown field `extra`"),
            std::string::npos);
  EXPECT_NE(refusal<AppCommentAnchor>(R"({"schema_version":1,"kind":"row","element":{"role":"x"}})")
                .find("missing field `tag`"),
            std::string::npos);
  // A quoted number is not converted, in the array form either; only the refusal matters here, not
  // its wording.
  refusal<AppCommentAnchor>(R"(["1","point"])");
}

// What the stored anchor, image and newest-reply texts are read back with: each nested record strict, in
// both forms, and the failure naming what is wrong.
TEST(CommentRecords, StoredTextsAreReadStrictly) {
  struct Case {
    const char* text;
    const char* expected;  // "ok: <written form>", or a part of the failure text
  };
  // `read` is a generic parameter because each call passes a reader for a different record and so
  // gets a different result type. `cases` has a spelled-out type so that the braced lists at the
  // calls can convert to it.
  auto check = [](auto read, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      auto r = read(c.text);
      std::string got = r ? "ok: " + codec::to_text(*r) : r.error().rendered();
      // Successes are compared whole, failures only by a fragment, since the rendered text may add
      // a path or position around it. The unbraced `if` and `else` are fine here because the gtest
      // macros are built to avoid a dangling else.
      if (std::string_view(c.expected).starts_with("ok: ")) EXPECT_EQ(got, c.expected) << c.text;
      else EXPECT_NE(got.find(c.expected), std::string::npos) << c.text << "\n  got: " << got;
    }
  };
  // The array form must have exactly the declared length. Too few elements are reported by count,
  // while a surplus one shows up as trailing characters because reading stops after the second.
  // Member names are case-sensitive, so `X` is unknown.
  check([](std::string_view t) { return codec::from_text<AppCommentPoint>(t); },
        {{R"({"x":1,"y":2.5})", R"(ok: {"x":1.0,"y":2.5})"},
         {"[1,2.5]", R"(ok: {"x":1.0,"y":2.5})"},
         {"[1]", "invalid length 1, expected struct AppCommentPoint with 2 elements"},
         {"[1,2,3]", "trailing characters"},
         {R"({"x":1})", "missing field `y`"},
         {R"({"x":1,"y":2,"z":3})", "unknown field `z`, expected `x` or `y`"},
         {R"({"X":1,"y":2})", "unknown field `X`"}});
  check([](std::string_view t) { return codec::from_text<AppCommentRect>(t); },
        {{R"({"x":0,"y":0,"width":"10","height":1})", R"(invalid type: string "10", expected f64)"}});
  // An empty string counts as a value for each of the three members, but null does not, and none
  // of them may be left out.
  check([](std::string_view t) { return codec::from_text<AppCommentQuote>(t); },
        {{R"({"exact":"","prefix":"","suffix":""})", R"(ok: {"exact":"","prefix":"","suffix":""})"},
         {R"({"exact":"a","prefix":null,"suffix":""})", "prefix: invalid type: null, expected a string"},
         {R"({"exact":"a","prefix":""})", "missing field `suffix`"},
         {R"(["a",""])", "invalid length 2, expected struct AppCommentQuote with 3 elements"}});
  // A null still counts as an occurrence, so `role` given as null and then as "x" is a duplicate.
  // The first array position is optional, so `[]` gets past it and fails at the required `tag`
  // with length 1, not 0. `["button"]` fails the same way, its string having gone to that first
  // position.
  check([](std::string_view t) { return codec::from_text<AppCommentElement>(t); },
        {{R"({"tag":"b"})", R"(ok: {"tag":"b"})"},
         {R"({"role":null,"role":"x","tag":"b"})", "duplicate field `role`"},
         {R"([null,"b"])", R"(ok: {"tag":"b"})"},
         {"[]", "invalid length 1, expected struct AppCommentElement with 3 elements"},
         {R"(["button"])", "invalid length 1, expected struct AppCommentElement with 3 elements"}});
  // The array form follows the order listed in the unknown-field message: in the `text` case two
  // values and six nulls precede `quote`, the ninth member. Here `[]` reports length 0, because
  // the first member, `schema_version`, is required. An integer member refuses 1.0 even though it
  // is whole. `repeat_chain` may mix numbers, strings and null, and a null inside it is kept,
  // unlike a null member.
  check([](std::string_view t) { return codec::from_text<AppCommentAnchor>(t); },
        {{R"({})", "missing field `schema_version`"},
         {R"({"schema_version":1.0,"kind":"row"})", "invalid type"},
         {R"({"schema_version":1,"kind":"Block"})",
          "unknown variant `Block`, expected one of `block`, `row`, `control`, `text`, `point`"},
         {R"({"schema_version":1,"kind":3})", "expected value"},
         {R"({"schema_version":1,"kind":"text","parent_child_types":[]})",
          R"(ok: {"schema_version":1,"kind":"text","parent_child_types":[]})"},
         {R"({"schema_version":1,"kind":"row","row_identity":42})",
          R"(ok: {"schema_version":1,"kind":"row","row_identity":42})"},
         {R"({"schema_version":1,"kind":"row","row_identity":"a","repeat_chain":[1,"b",null]})",
          R"(ok: {"schema_version":1,"kind":"row","repeat_chain":[1,"b",null],"row_identity":"a"})"},
         {R"({"schema_version":1,"kind":"point","element_rel":{"x":1,"y":0},"body_css_width":320,"body_css_height":null})",
          R"(ok: {"schema_version":1,"kind":"point","element_rel":{"x":1.0,"y":0.0},"body_css_width":320.0})"},
         {R"([1,"text",null,null,null,null,null,null,["q","",""]])",
          R"(ok: {"schema_version":1,"kind":"text","quote":{"exact":"q","prefix":"","suffix":""}})"},
         {"[1]", "invalid length 1, expected struct AppCommentAnchor with 16 elements"},
         {"[]", "invalid length 0, expected struct AppCommentAnchor with 16 elements"},
         {R"([1,"point",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
          "trailing characters"},
         {R"({"schema_version":1,"kind":"row","version":2})",
          "unknown field `version`, expected one of `schema_version`, `kind`, `pointer`, `normalized_type`, "
          "`own_fingerprint`, `parent_child_types`, `repeat_chain`, `row_identity`, `quote`, `element`, "
          "`element_rel`, `frame_rel`, `frame_css_width`, `frame_css_height`, `body_css_width`, `body_css_height`"}});
  // `byte_size` is a u64 and the dimensions are u32, so 4294967296 is accepted for the first and
  // refused for `width`. 18446744073709551615 is the largest u64 and must come back digit for
  // digit. Zero dimensions pass, so reading enforces integer ranges only, not a usable image size.
  // `target_rect` is required, which is why null is refused there instead of meaning none.
  check([](std::string_view t) { return codec::from_text<AppCommentImageMeta>(t); },
        {{R"({"width":1,"height":1,"byte_size":4294967296,"capture_surface":"window_body","target_rect":[0,0,1,1]})",
          R"(ok: {"width":1,"height":1,"byte_size":4294967296,"capture_surface":"window_body",)"
          R"("target_rect":{"x":0.0,"y":0.0,"width":1.0,"height":1.0}})"},
         {R"({"width":4294967296,"height":1,"byte_size":1,"capture_surface":"web_view","target_rect":[0,0,1,1]})",
          "invalid value"},
         {R"({"width":1,"height":1,"byte_size":1,"capture_surface":"web_view","target_rect":null})",
          "invalid type: null, expected struct AppCommentRect"},
         {R"({"width":0,"height":0,"byte_size":18446744073709551615,"capture_surface":"web_view","target_rect":[0,0,0,0]})",
          R"(ok: {"width":0,"height":0,"byte_size":18446744073709551615,"capture_surface":"web_view",)"
          R"("target_rect":{"x":0.0,"y":0.0,"width":0.0,"height":0.0}})"},
         {R"({"width":1,"height":1,"byte_size":-1,"capture_surface":"web_view","target_rect":[0,0,0,0]})",
          "byte_size: invalid value: integer `-1`, expected u64"},
         {R"({"width":1.5,"height":1,"byte_size":1,"capture_surface":"web_view","target_rect":[0,0,0,0]})",
          "width: invalid type: floating point `1.5`, expected u32"},
         {R"({"width":1,"height":1,"byte_size":1,"capture_surface":"window","target_rect":[0,0,0,0]})",
          "unknown variant `window`, expected `window_body` or `web_view`"},
         {R"([1,1,1,"web_view"])", "invalid length 4, expected struct AppCommentImageMeta with 5 elements"},
         {R"({"width":1,"height":1,"byte_size":1,"capture_surface":"web_view","target_rect":[0,0,0,0],"png":1})",
          "unknown field `png`, expected one of `width`, `height`, `byte_size`, `capture_surface`, `target_rect`"}});
  // `created_at` is plain text to the codec: "whenever" passes, so a caller can't take a
  // successful read as proof of a valid time.
  check([](std::string_view t) { return codec::from_text<AppCommentReply>(t); },
        {{R"({"id":"r","author":"agent","text":"t","created_at":"whenever"})",
          R"(ok: {"id":"r","author":"agent","text":"t","created_at":"whenever"})"},
         {R"({"id":"r","author":"system","text":"t","created_at":"c"})",
          "unknown variant `system`, expected `user` or `agent`"},
         {R"({"id":"r","author":"user","text":"t"})", "missing field `created_at`"}});
}

// An origin is tagged by `kind`, with its details under `origin`. Which details are needed depends
// on the kind, so the cases go kind by kind.
TEST(CommentRecords, OriginsByKind) {
  // Details given with a kind that has none are accepted and dropped, so this text does not come
  // back as it was sent.
  EXPECT_EQ(round_trip<AppCommentOrigin>(R"({"kind":"personal","origin":{"x":1}})"), R"({"kind":"personal"})");
  EXPECT_EQ(round_trip<AppCommentOrigin>(R"(["builtin"])"), R"({"kind":"builtin"})");
  // The details stand before `kind` on purpose: reading must not depend on the tag coming first,
  // and writing puts the tag first again.
  const char* store =
      R"({"origin":{"store_url":"https://s.example","store_app_id":"a","release":3,"digest":"d"},"kind":"store"})";
  EXPECT_EQ(round_trip<AppCommentOrigin>(store),
            R"({"kind":"store","origin":{"store_url":"https://s.example","store_app_id":"a","release":3,"digest":"d"}})");
  // The store kind can't do without its details, while `builtin` above is read without any.
  refusal<AppCommentOrigin>(R"({"kind":"store"})");
  // Unlike the content dropped for `personal`, a member beside `kind` and `origin` is refused.
  refusal<AppCommentOrigin>(
      R"({"kind":"store","origin":{"store_url":"u","store_app_id":"a","release":3,"digest":"d"},"more":1})");
  EXPECT_NE(refusal<AppCommentOrigin>(R"({"kind":"shop"})").find("`builtin`, `personal`, `store`"), std::string::npos);
  refusal<AppCommentOrigin>("7");
}

TEST(CommentRecords, ImageMetaAndSummaryForms) {
  EXPECT_EQ(round_trip<AppCommentImageMeta>(
                R"({"width":3,"height":2,"byte_size":90,"capture_surface":{"web_view":null},"target_rect":[1,2,3,4]})"),
            R"({"width":3,"height":2,"byte_size":90,"capture_surface":"web_view","target_rect":{"x":1.0,"y":2.0,"width":3.0,"height":4.0}})");
  EXPECT_NE(refusal<AppCommentImageMeta>(R"({"width":3,"height":2,"byte_size":90,"capture_surface":"webview",)"
                                         R"("target_rect":[1,2,3,4]})")
                .find("`window_body` or `web_view`"),
            std::string::npos);
  refusal<AppCommentImageMeta>(R"({"width":3,"height":2,"byte_size":90,"capture_surface":"web_view"})");

  // A nearly untouched thread pins the defaults: an origin of `builtin`, an anchor kind of
  // `block`, zero counts and empty strings. Optional members that were not set are missing from
  // the text, and the summary has no `replies`.
  AppCommentThread thread;
  thread.id = "c1";
  thread.anchor.schema_version = 1;
  const std::string summary = codec::to_text(thread.summary());
  EXPECT_EQ(summary,
            R"({"id":"c1","app_id":"","number":0,"created_app_version":0,"created_definition_digest":"",)"
            R"("created_shell_version":"","origin":{"kind":"builtin"},"source_window_id":"","anchor":{"schema_version":1,)"
            R"("kind":"block"},"text":"","reply_count":0,"resolved":false,"unread_reply":false,"created_at":"",)"
            R"("updated_at":"","revision":0})");
  // Whether the member is written depends on its being set, not on its value or on `resolved`: a
  // zero version on an unresolved thread still appears.
  thread.resolved_app_version = 0;
  const std::string written = codec::to_text(thread);
  EXPECT_NE(written.find(R"("resolved":false,"resolved_app_version":0,)"), std::string::npos);
  // The 14 characters are the length of the expected tail. It shows that `replies` comes last and
  // is written even when empty.
  EXPECT_EQ(written.substr(written.size() - 14), R"(,"replies":[]})");
}

TEST(CommentRecords, RequestBodies) {
  // The closing brace is left off so that each case can append members of its own before ending
  // the object.
  const std::string create =
      R"({"id":"c1","anchor":{"schema_version":1,"kind":"block"},"text":"t","origin":{"kind":"personal"},)"
      R"("created_app_version":1,"created_definition_digest":"d","created_shell_version":"s","source_window_id":"w")";
  EXPECT_TRUE(codec::from_text<AppCommentCreateRequest>(create + "}").ok());
  auto with_null = codec::from_text<AppCommentCreateRequest>(create + R"(,"image":null})");
  ASSERT_TRUE(with_null.ok());
  // A null image reads as no image, the same as leaving the member out.
  EXPECT_FALSE(with_null->image.has_value());
  // A create request is strict, so a `number` sent by the caller is refused instead of being
  // silently ignored.
  EXPECT_NE(refusal<AppCommentCreateRequest>(create + R"(,"number":1})").find("unknown field `number`"),
            std::string::npos);
  refusal<AppCommentCreateRequest>(create + R"(,"created_app_version":-1})");

  // The one-element array form sets `resolved` and leaves the optional version empty.
  auto resolve = codec::from_text<AppCommentResolveRequest>("[true]");
  ASSERT_TRUE(resolve.ok());
  EXPECT_TRUE(resolve->resolved);
  EXPECT_FALSE(resolve->fixed_app_version.has_value());
  // An empty list of ids is valid, but the member itself has to be there.
  EXPECT_TRUE(codec::from_text<AppCommentMarkSentRequest>(R"({"ids":[]})").ok());
  refusal<AppCommentMarkSentRequest>("{}");
}

}  // namespace
}  // namespace qv::comments
