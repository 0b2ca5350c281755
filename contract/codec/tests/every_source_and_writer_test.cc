// One record, every source and every writer: the readers accept the same inputs and give the same
// messages (text adds the position), the three writers give the same text, and the forms of named
// values and unions read as their style says.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/test_util.h"
#include "platform/json/writer.h"

namespace qv::codec::source_rules_conventions {

// Checks that a record reads by the same rules whatever the source, and that the three writers
// produce identical JSON. run_everywhere sends each row through a parsed value, owned content,
// content read in place and text, and compares the messages after cutting off the text position.
// Inputs on which the sources differ are kept out of it and have tests with an expectation per
// source. WriteRequest mixes required, optional, defaulted and omitted fields, and the small
// unions cover untagged matching. The writer test also reads its output back and makes the stream
// fail.
enum class Kind : std::uint8_t { Local, Shared };
const TypeDesc& qv_describe(const Kind*) {
  static const TypeDesc d = Enumeration<Kind>("Kind", {"local", "shared"}).build();
  return d;
}

struct WriteRequest {
  std::string content;
  std::optional<std::string> etag;     // written as null when absent
  std::optional<std::string> comment;  // left out when absent
  std::vector<std::string> tags;       // left out when empty
  bool force = false;                  // left out when false
  Kind kind = Kind::Local;
  std::uint64_t seq = 0;
  double weight = 0;
  json::Value extra;
};
// Presence governs reading and Omit governs writing, independently of each other. `etag` and
// `comment` are optional but not marked Defaulted: an object may leave them out, yet an array has
// to reach them. So ["c",null] fails with length 2, while ["c",null,null] succeeds because the
// fields from `tags` on are defaulted. `etag` has no Omit and is therefore written as null when
// absent. Field order fixes both the array positions and the order of the written keys.
const TypeDesc& qv_describe(const WriteRequest*) {
  static const TypeDesc d =
      Record<WriteRequest>("WriteRequest")
          .field<&WriteRequest::content>("content")
          .field<&WriteRequest::etag>("etag")
          .field<&WriteRequest::comment>("comment", {.omit = Omit::IfNone})
          .field<&WriteRequest::tags>("tags", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
          .field<&WriteRequest::force>("force", {.presence = Presence::Defaulted, .omit = Omit::IfFalse})
          .field<&WriteRequest::kind>("kind", {.presence = Presence::Defaulted})
          .field<&WriteRequest::seq>("seq", {.presence = Presence::Defaulted})
          .field<&WriteRequest::weight>("weight", {.presence = Presence::Defaulted})
          .field<&WriteRequest::extra>("extra", {.presence = Presence::Defaulted})
          .build();
  return d;
}

struct Lax {
  std::string content;
};
// lenient() makes unknown keys be skipped instead of refused. It does not loosen matching:
// `Content` is skipped, and does not count as `content`.
const TypeDesc& qv_describe(const Lax*) {
  static const TypeDesc d = Record<Lax>("Lax").field<&Lax::content>("content").lenient().build();
  return d;
}

// An untagged union whose two variants both accept {"state": "x"}: the first listed wins.
struct Ref {
  std::string state;
};
const TypeDesc& qv_describe(const Ref*) {
  static const TypeDesc d = Record<Ref>("Ref").field<&Ref::state>("state").build();
  return d;
}
struct Slot : std::variant<Ref, json::Value> {
  using variant::variant;
};
// The order is essential: json::Value also accepts what Ref accepts, so listed first it would win
// and Ref would never be chosen.
const TypeDesc& qv_describe(const Slot*) {
  static const TypeDesc d =
      Union<Slot>("Slot").untagged().variant<Ref>("ref").variant<json::Value>("literal").build();
  return d;
}
struct Count : std::variant<std::uint32_t, bool> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Count*) {
  static const TypeDesc d =
      Union<Count>("Count").untagged().variant<std::uint32_t>("number").variant<bool>("flag").build();
  return d;
}

using testing::via_content;
using testing::via_content_ref;
using testing::via_text;
using testing::via_value;

// With no position in the string, find gives npos and substr keeps everything, so messages from
// the other sources and the empty string pass through unchanged.
std::string message_of(const std::string& e) { return e.substr(0, e.find(" at line ")); }

struct Row {
  std::string input;
  std::string expected;  // the message; "" = read
};

// Every source gives the same message; text adds a position to every failure.
template <class T>
void run_everywhere(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(via_value<T>(r.input), r.expected);
    EXPECT_EQ(via_content<T>(r.input), r.expected);
    EXPECT_EQ(via_content_ref<T>(r.input), r.expected);
    std::string t = via_text<T>(r.input);
    EXPECT_EQ(message_of(t), r.expected);
    // A success has no position to look for. The inputs fit on one line, so the line number is
    // fixed at 1 and only the column varies.
    if (!r.expected.empty()) {
      EXPECT_NE(t.find(" at line 1 column "), std::string::npos) << t;
    }
  }
}

const char* kKeys = "one of `content`, `etag`, `comment`, `tags`, `force`, `kind`, `seq`, `weight`, `extra`";

TEST(RecordConventions, SameRulesFromEverySource) {
  run_everywhere<WriteRequest>({
      {R"({"content":"c"})", ""},
      {R"({"etag":null,"content":"c"})", ""},
      {R"({"content":"c","Content":"d"})", std::string("unknown field `Content`, expected ") + kKeys},
      {R"({"content":null})", "invalid type: null, expected a string"},
      {R"({"content":"c","extra":null})", ""},
      {R"({"content":"c","kind":"Local"})", "unknown variant `Local`, expected `local` or `shared`"},
      {R"({"content":"c","tags":null})", "invalid type: null, expected a sequence"},
      {R"({})", "missing field `content`"},
      {R"(["c",null,null,[],false,"shared",1,0.5,{}])", ""},
      {R"(["c",null,null])", ""},
      {R"(["c",null])", "invalid length 2, expected struct WriteRequest with 9 elements"},
      {R"(["c"])", "invalid length 1, expected struct WriteRequest with 9 elements"},
      {"[]", "invalid length 0, expected struct WriteRequest with 9 elements"},
      {"true", "invalid type: boolean `true`, expected struct WriteRequest"},
  });
  run_everywhere<Lax>({
      {R"({"Content":"x","content":"c"})", ""},
      {R"({"Content":"x"})", "missing field `content`"},
  });
  // The object and array forms read to equal records.
  WriteRequest a, b;
  ASSERT_EQ(via_text<WriteRequest>(R"({"content":"c","kind":"shared","seq":7})", &a), "");
  ASSERT_EQ(via_text<WriteRequest>(R"(["c",null,null,[],false,"shared",7])", &b), "");
  // WriteRequest has no operator==, so the two records are compared through their written text.
  EXPECT_EQ(to_text(a), to_text(b));
  // Too many elements: from text at the extra element, from a value "fewer elements in array".
  const char* over = R"(["c",null,null,[],false,"shared",1,0.5,{},1])";
  // The record has 9 fields and the array 10 elements. Text stops where the closing bracket was
  // due, at the extra 1, which is character 43; a parsed value knows its size and reports length
  // 10.
  EXPECT_EQ(via_text<WriteRequest>(over), "trailing characters at line 1 column 43");
  EXPECT_EQ(via_value<WriteRequest>(over), "invalid length 10, expected fewer elements in array");
}

// These rows need separate columns because text meets the enumeration character by character. For
// a two-key object it wants the closing brace after the first null and stops at the comma, column
// 37, where the other readers see a map of the wrong size. A wrong type of value is reported by
// type from a parsed value, but only as "expected value" from text.
TEST(RecordConventions, NamedValuesBySource) {
  struct NamedRow {
    std::string input, value, text;
  };
  std::vector<NamedRow> rows = {
      {R"({"content":"c","kind":"shared"})", "", ""},
      {R"({"content":"c","kind":{"shared":null}})", "", ""},
      {R"({"content":"c","kind":{"shared":null,"local":null}})",
       "invalid value: map, expected map with a single key", "expected value at line 1 column 37"},
      {R"({"content":"c","kind":{}})", "invalid value: map, expected map with a single key",
       "expected value at line 1 column 24"},
      {R"({"content":"c","kind":{"shared":1}})", "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit at line 1 column 33"},
      {R"({"content":"c","kind":1})", "invalid type: integer `1`, expected string or map",
       "expected value at line 1 column 23"},
      {R"({"content":"c","kind":["shared"]})", "invalid type: sequence, expected string or map",
       "expected value at line 1 column 23"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(via_value<WriteRequest>(r.input), r.value);
    EXPECT_EQ(via_content_ref<WriteRequest>(r.input), r.value);
    EXPECT_EQ(via_text<WriteRequest>(r.input), r.text);
  }
}

TEST(RecordConventions, UntaggedFirstMatchWins) {
  run_everywhere<Slot>({
      {R"({"state":"x"})", ""},
      {R"({"state":1})", ""},
      {"null", ""},
  });
  Slot s;
  ASSERT_EQ(via_text<Slot>(R"({"state":"x"})", &s), "");
  ASSERT_EQ(s.index(), 0u);
  EXPECT_EQ(std::get<Ref>(s).state, "x");
  // Reuses s, which holds a Ref: the number is not a valid `state`, so Ref refuses it and the read
  // has to switch s to the json::Value alternative.
  ASSERT_EQ(via_value<Slot>(R"({"state":1})", &s), "");
  EXPECT_EQ(s.index(), 1u);
  // No conversion takes place between the alternatives: "3" is a string and not a number, and -1
  // does not fit the unsigned one. With no catch-all variant, these failures end in the union's
  // own message.
  run_everywhere<Count>({
      {"3", ""},
      {"true", ""},
      {R"("3")", "data did not match any variant of untagged enum Count"},
      {"-1", "data did not match any variant of untagged enum Count"},
      {"null", "data did not match any variant of untagged enum Count"},
  });
}

TEST(RecordConventions, WritersAgree) {
  WriteRequest w;
  // The line break and the quotes have to come out escaped.
  w.content = "line\n\"q\"";
  // The largest 64-bit unsigned value, 2^64 - 1. A detour through double would round it, so the
  // exact digits show that it is handled as an integer.
  w.seq = 18446744073709551615ull;
  w.weight = std::numeric_limits<double>::quiet_NaN();
  // Keys in the order z, a: the output must keep the order given instead of sorting them.
  w.extra = json::parse(R"({"z":1,"a":[2.5,-3]})").value();
  // `comment`, `tags` and `force` are missing because they are empty or false. `kind` appears
  // although it holds its default, since Defaulted affects reading alone.
  const std::string expected =
      R"({"content":"line\n\"q\"","etag":null,"kind":"local","seq":18446744073709551615,"weight":null,)"
      R"("extra":{"z":1,"a":[2.5,-3]}})";
  EXPECT_EQ(to_text(w), expected);
  json::Value v;
  to_value(w, v);
  EXPECT_EQ(json::to_string(v), expected);
  std::string streamed;
  // The sink copies each chunk, as a string_view does not own its characters, and returns true to
  // continue. Only the joined text is compared, so the test does not depend on where chunks are
  // split.
  auto sink = [&](std::string_view chunk, std::string&) {
    streamed.append(chunk);
    return true;
  };
  auto streamed_ok = to_stream(w, sink);
  ASSERT_TRUE(streamed_ok) << streamed_ok.error();
  EXPECT_EQ(streamed, expected);

  // Left-out fields come out when they hold something; an absent optional field reads back absent.
  w.comment = "c";
  w.tags = {"t"};
  w.force = true;
  w.weight = std::numeric_limits<double>::infinity();
  EXPECT_EQ(to_text(w), R"({"content":"line\n\"q\"","etag":null,"comment":"c","tags":["t"],"force":true,)"
                        R"("kind":"local","seq":18446744073709551615,"weight":null,"extra":{"z":1,"a":[2.5,-3]}})");
  // A number that is not finite is written as null, which no double field reads back.
  EXPECT_EQ(message_of(via_text<WriteRequest>(to_text(w))), "invalid type: null, expected f64");
  // A finite weight replaces the infinity, since the null written for that would stop the record
  // from being read back.
  w.weight = 0.25;
  WriteRequest back;
  ASSERT_EQ(via_text<WriteRequest>(to_text(w), &back), "");
  // The absent etag was written as null and must return as absent, not as an empty string.
  EXPECT_FALSE(back.etag.has_value());
  EXPECT_EQ(back.seq, 18446744073709551615ull);
  EXPECT_EQ(back.comment, std::optional<std::string>("c"));

  // A failing stream ends the write with its own error, or the generic one when it gives none.
  auto refuse = [](std::string_view, std::string&) { return false; };
  // This sink returns false without touching its error string, which is what leads to the generic
  // message.
  auto refused = to_stream(w, refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to write whole buffer");
  auto broken = [](std::string_view, std::string& e) {
    e = "connection reset";
    return false;
  };
  auto reset = to_stream(w, broken);
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error(), "connection reset");
}

}  // namespace qv::codec::source_rules_conventions
