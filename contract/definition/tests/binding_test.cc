// Value slots: which JSON values are references and which are literals, and the reference
// records read on their own.
#include <gtest/gtest.h>

#include "contract/definition/binding.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

using testing::from_content;
using testing::from_text;
using testing::from_value;

// One slot to read: the input text, the kind it must resolve to, and the compact text it must be
// written as. The last differs from the input where reading normalises it, so
// {"message":["label_key"]} comes back as {"message":{"item":"label_key"}}.
struct SlotCase {
  const char* json;
  Binding::Kind kind;
  const char* written;
};

// A reference needs one lower-case reference key and a payload of the right type. An object that
// misses on either count becomes a literal instead of an error, so {"state":5} and {"State":"x"}
// are kept as plain values.
TEST(Binding, ObjectsOfOneReferenceKeyAreReferencesEverythingElseIsLiteral) {
  const SlotCase cases[] = {
      {R"("text")", Binding::Kind::Literal, R"("text")"},
      {"42", Binding::Kind::Literal, "42"},
      {"true", Binding::Kind::Literal, "true"},
      {"null", Binding::Kind::Literal, "null"},
      {"[]", Binding::Kind::Literal, "[]"},
      {R"(["theme"])", Binding::Kind::Literal, R"(["theme"])"},
      {R"({"state":"theme"})", Binding::Kind::State, R"({"state":"theme"})"},
      {R"({"state":""})", Binding::Kind::State, R"({"state":""})"},
      {R"({"state":"a","expr":"b"})", Binding::Kind::Literal, R"({"state":"a","expr":"b"})"},
      {R"({"state":5})", Binding::Kind::Literal, R"({"state":5})"},
      {R"({"state":null})", Binding::Kind::Literal, R"({"state":null})"},
      {"{}", Binding::Kind::Literal, "{}"},
      {R"({"state":"a","state":"b"})", Binding::Kind::State, R"({"state":"b"})"},
      {R"({"message":"a","message":{"item":"k"}})", Binding::Kind::Message, R"({"message":{"item":"k"}})"},
      {R"({"state":"a","state":7})", Binding::Kind::Literal, R"({"state":7})"},
      {R"j({"expr":"$count(items)"})j", Binding::Kind::Expr, R"j({"expr":"$count(items)"})j"},
      {R"({"client":"progress"})", Binding::Kind::Client, R"({"client":"progress"})"},
      {R"({"item":"meta.title"})", Binding::Kind::Item, R"({"item":"meta.title"})"},
      {R"({"parent_item":"id"})", Binding::Kind::ParentItem, R"({"parent_item":"id"})"},
      {R"({"message":"ready"})", Binding::Kind::Message, R"({"message":"ready"})"},
      {R"({"message":{"item":"label_key"}})", Binding::Kind::Message, R"({"message":{"item":"label_key"}})"},
      {R"({"message":["label_key"]})", Binding::Kind::Message, R"({"message":{"item":"label_key"}})"},
      {R"({"message":{"item":"k","x":1}})", Binding::Kind::Literal, R"({"message":{"item":"k","x":1}})"},
      {R"({"message":5})", Binding::Kind::Literal, R"({"message":5})"},
      {R"({"item":"a","parent_item":"b"})", Binding::Kind::Literal, R"({"item":"a","parent_item":"b"})"},
      {R"({"State":"x"})", Binding::Kind::Literal, R"({"State":"x"})"},
      {R"({"parent-item":"x"})", Binding::Kind::Literal, R"({"parent-item":"x"})"},
      {R"({"z":1,"a":[1,{"b":2}]})", Binding::Kind::Literal, R"({"z":1,"a":[1,{"b":2}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Binding b;
    // A parsed value holds one member per key, so the last repeated key decides the kind:
    // {"state":"a","state":7} arrives as {"state":7} and is a literal.
    auto read = codec::from_value(json::parse(c.json).value(), b);
    // The message is evaluated only on failure, so error() is not called on a successful read.
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(b.kind(), c.kind);
    std::string written = codec::to_text(b);
    // Comparing text also fixes member order: a literal with "z" before "a" must not come out
    // sorted.
    EXPECT_EQ(written, c.written);
    // Reading a written slot gives the same slot back.
    Binding again;
    ASSERT_TRUE(codec::from_value(json::parse(written).value(), again));
    EXPECT_EQ(again, b);
    // The same slot from buffered content and from text.
    EXPECT_EQ(from_content<Binding>(c.json), "= " + std::string(c.written));
  }
}

// A slot read from text lets the last repeated key win, while a StateRef read on its own from the
// same text refuses the repetition.
TEST(Binding, FromTextAcceptsEveryWellFormedValueAndReportsSyntax) {
  EXPECT_EQ(from_text<Binding>(R"({"state":"a","state":"b"})"), R"(= {"state":"b"})");
  // The column counts the characters consumed: {"state": is nine characters long and the value is
  // missing after them.
  EXPECT_EQ(from_text<Binding>(R"({"state":)"), "EOF while parsing a value at line 1 column 9");
}

// On its own a record has no literal to fall back on, so input that a slot would keep as a literal
// is an error here, such as {"state":5}.
TEST(ReferenceRecords, ReadOnTheirOwnFollowTheRecordRules) {
  // The expected text is either "= " followed by the written record or the exact error message.
  struct Case {
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"state":"theme"})", R"(= {"state":"theme"})"},
      {R"(["theme"])", R"(= {"state":"theme"})"},
      {R"({"state":5})", "invalid type: integer `5`, expected a string"},
      {R"({"state":"a","note":"b"})", "unknown field `note`, expected `state`"},
      {"{}", "missing field `state`"},
      {"[]", "invalid length 0, expected struct StateRef with 1 element"},
      {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
      {R"("theme")", R"(invalid type: string "theme", expected struct StateRef)"},
  };
  for (const auto& c : cases) EXPECT_EQ(from_value<StateRef>(c.json), c.expected) << c.json;

  // The key of a message is tried against several shapes, and when none fits the error names only
  // the enum, not the shape that came closest.
  EXPECT_EQ(from_value<MessageRef>(R"({"message":5})"), "data did not match any variant of untagged enum MessageKey");
  EXPECT_EQ(from_value<MessageRef>(R"({"message":null})"), "data did not match any variant of untagged enum MessageKey");
  EXPECT_EQ(from_value<ItemRef>(R"({"item":"name","x":1})"), "unknown field `x`, expected `item`");
  // Buffered content words an over-long array differently from a parsed value, which says
  // "expected fewer elements in array" for the same input.
  EXPECT_EQ(from_content<StateRef>(R"(["a","b"])"), "invalid length 2, expected 1 element in sequence");
  // Column 20 is the end of the second key: 13 characters up to and including the comma, then
  // seven for "state" with its quotes.
  EXPECT_EQ(from_text<StateRef>(R"({"state":"a","state":"b"})"), "duplicate field `state` at line 1 column 20");
}

}  // namespace
}  // namespace qv::def
