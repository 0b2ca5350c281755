// The storage section as definitions write it: what reads, the reader's texts for what does not, and
// the written form of an entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/declarations.h"
#include "platform/json/reader.h"

namespace qv::validation {
namespace {

// Pins down how one storage entry is read from JSON and written back. The constants hold the
// members before and after the ones a case varies, and the entry helper puts braces around the
// joined text. One test turns each read into the reader's message, or an empty string on success,
// and compares that in full. The other reads entries, looks into their choices, then writes two of
// them out and compares the text.
const std::string kEntryHead = R"("id":"e","key":"k","kind":"json")";
// Holds the three members whose absence is a read error. It has no leading comma, so the text in
// front must end with one; the missing-member cases write out the remaining two themselves.
const std::string kEntryTail = R"("default":null,"label":"L","presentation":"hidden")";

std::string entry(const std::string& members) { return "{" + members + "}"; }

// The reader's message for a JSON value, or "" when it reads.
template <class T>
std::string read_message(const std::string& text) {
  // The parse result is unwrapped without a look, so the text must be valid JSON. A failure
  // reported here comes from mapping the value onto T.
  T out;
  auto r = codec::from_value(json::parse(text).value(), out);
  return r ? "" : r.error().message;
}

TEST(StorageDeclFormat, ReadingTexts) {
  struct Case {
    const char* name;
    std::string entry_text;
    std::string message;  // "" when it reads
  };
  const std::string schema_head = kEntryHead + R"(,"schema":)";
  // These cases cover reading alone: an empty type list and additionalProperties true read without
  // error here, though check_storage_schema refuses both. The messages list the known members, so
  // adding or reordering a member changes the expected text.
  const std::vector<Case> cases = {
      {"one type", entry(schema_head + R"({"type":"string"},)" + kEntryTail), ""},
      {"many types", entry(schema_head + R"({"type":["string","null"]},)" + kEntryTail), ""},
      {"no types", entry(schema_head + R"({"type":[]},)" + kEntryTail), ""},
      {"unknown type name", entry(schema_head + R"({"type":"text"},)" + kEntryTail),
       "data did not match any variant of untagged enum StorageSchemaType"},
      {"additionalProperties true", entry(schema_head + R"({"type":"object","additionalProperties":true},)" + kEntryTail),
       ""},
      {"additionalProperties text", entry(schema_head + R"({"type":"object","additionalProperties":"no"},)" + kEntryTail),
       "data did not match any variant of untagged enum AdditionalProperties"},
      {"schema with maxLength", entry(schema_head + R"({"type":"string","maxLength":3},)" + kEntryTail),
       "unknown field `maxLength`, expected one of `type`, `properties`, `required`, `additionalProperties`, `items`, "
       "`enum`, `uniqueItems`, `minLength`"},
      {"entry member Key", entry(kEntryHead + R"(,"Key":"x",)" + kEntryTail),
       "unknown field `Key`, expected one of `id`, `key`, `collection`, `kind`, `schema`, `default`, `label`, "
       "`description`, `presentation`, `choices`, `agent_context`"},
      {"kind as a map", entry(R"("id":"e","key":"k","kind":{"md":null},)" + kEntryTail), ""},
      {"kind as a number", entry(R"("id":"e","key":"k","kind":1,)" + kEntryTail),
       "invalid type: integer `1`, expected string or map"},
      {"no default", entry(kEntryHead + R"(,"label":"L","presentation":"hidden")"), "missing field `default`"},
      {"no label", entry(kEntryHead + R"(,"default":null,"presentation":"hidden")"), "missing field `label`"},
      {"no presentation", entry(kEntryHead + R"(,"default":null,"label":"L")"), "missing field `presentation`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_message<def::StorageEntryDecl>(c.entry_text), c.message) << c.name;
  }
}

TEST(StorageDeclFormat, ChoicesAndWrittenForm) {
  def::StorageEntryDecl listed;
  ASSERT_TRUE(codec::from_value(json::parse(entry(kEntryHead + R"(,"choices":[["a","A"]],)" + kEntryTail)).value(), listed));
  // Must hold before the optional is dereferenced on the next line.
  ASSERT_TRUE(listed.choices.has_value());
  const auto* items = std::get_if<std::vector<json::Value>>(&*listed.choices);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 1u);
  // List items stay raw JSON after the entry is read, so each needs a second read. The pair
  // ["a","A"] then becomes an object with value a and label A.
  def::StorageChoice choice;
  ASSERT_TRUE(codec::from_value((*items)[0], choice));
  const auto* object = std::get_if<def::StorageChoiceObject>(&choice);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->value, "a");
  EXPECT_EQ(object->label, std::optional<std::string>("A"));

  def::StorageEntryDecl bound;
  ASSERT_TRUE(codec::from_value(json::parse(entry(kEntryHead + R"(,"choices":{"state":"opts"},)" + kEntryTail)).value(), bound));
  const auto* binding = std::get_if<def::Binding>(&*bound.choices);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(*binding, def::Binding(def::StateRef{"opts"}));

  // An absent collection reads as false and is left out again on writing, as are the other absent
  // optional members.
  def::StorageEntryDecl plain;
  ASSERT_TRUE(codec::from_value(json::parse(entry(kEntryHead + "," + kEntryTail)).value(), plain));
  EXPECT_FALSE(plain.collection);
  EXPECT_EQ(codec::to_text(plain), R"({"id":"e","key":"k","kind":"json","default":null,"label":"L","presentation":"hidden"})");
  def::StorageEntryDecl full;
  ASSERT_TRUE(codec::from_value(
      json::parse(R"({"id":"e","key":"k","collection":true,"kind":"md","schema":{"type":"string","minLength":1},"default":"",)"
                  R"("label":"L","description":"d","presentation":"settings","choices":["a"],"agent_context":false})")
          .value(),
      full));
  // Members that were given come back even when false or empty, such as agent_context false and
  // default "". The comparison is on text, so member order and spacing count.
  EXPECT_EQ(codec::to_text(full),
            R"({"id":"e","key":"k","collection":true,"kind":"md","schema":{"type":"string","minLength":1},"default":"",)"
            R"("label":"L","description":"d","presentation":"settings","choices":["a"],"agent_context":false})");
}

}  // namespace
}  // namespace qv::validation
