/*
 * Checks the in-memory JSON value: how it is built, looked up, edited, copied, compared and
 * described. Values come from initializer lists or from parse(), are changed in place, and are
 * then checked through the accessors or through to_string(), which shows member order as well. One
 * test passes values between threads without locks; it relies on each phase being joined before
 * the next one starts.
 */
#include "platform/json/value.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/json/error.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::json {
namespace {

TEST(ValueTest, BuildersKeepKindsAndOrder) {
  Value v = Value::object({{"z", 1}, {"a", -1}, {"s", "short"}, {"l", std::string(100, 'x')}, {"d", 2.0}});
  // Indexing with an unknown key adds a member at the end, while at() throws for one.
  v["arr"] = Value::array({true, nullptr, Value::object()});
  EXPECT_EQ(v.at("z").kind(), Kind::Uint);
  EXPECT_EQ(v.at("a").kind(), Kind::Int);
  EXPECT_EQ(Value(int64_t{5}).kind(), Kind::Uint);  // non-negative integers are unsigned
  EXPECT_EQ(v.at("d").kind(), Kind::Double);
  EXPECT_EQ(v.at("l").as_string().size(), 100u);
  EXPECT_EQ(to_string(v), "{\"z\":1,\"a\":-1,\"s\":\"short\",\"l\":\"" + std::string(100, 'x') +
                              "\",\"d\":2.0,\"arr\":[true,null,{}]}");
  // Reading an integer as a double is allowed; reading a string as a number throws KindError.
  EXPECT_EQ(v.at("z").as_double(), 1.0);
  EXPECT_THROW(v.at("s").as_uint(), KindError);
  EXPECT_THROW(v.at("missing"), std::out_of_range);
  EXPECT_THROW(v["arr"][7], std::out_of_range);
  EXPECT_THROW(v["arr"][-1], std::out_of_range);
  EXPECT_TRUE(v["arr"][0].as_bool());
}

TEST(ValueTest, ObjectEditingAcrossTheIndexThreshold) {
  Value o = Value::object();
  for (int i = 0; i < 200; ++i) o.set("k" + std::to_string(i), i);
  EXPECT_EQ(o.size(), 200u);
  o.set("k5", "replaced");  // in place
  EXPECT_EQ(o.members()[5].value, Value("replaced"));
  // Erasing the first member moves the others down one place, so k1 comes to index 0. The loop
  // below looks up each remaining key to prove that lookups follow the shift.
  EXPECT_TRUE(o.erase("k0"));
  EXPECT_FALSE(o.erase("k0"));
  EXPECT_EQ(o.members()[0].key(), "k1");
  for (int i = 1; i < 200; ++i) {
    ASSERT_NE(o.find("k" + std::to_string(i)), nullptr) << i;
  }
  EXPECT_EQ(o.find("k0"), nullptr);
  Value copy = o;
  EXPECT_EQ(copy, o);
  EXPECT_EQ(copy.at("k150"), Value(150));
  copy.set("k150", 0);
  EXPECT_NE(copy, o);
}

// Values are built by one thread and edited, kept or dropped by others, also after the building thread
// has ended; every value keeps its contents whichever thread releases the storage around it.
TEST(ValueTest, ValuesMoveBetweenThreadsAndOutliveTheirBuilder) {
  // The middle string is k % 40 bytes long, so documents hold strings from empty to 39 bytes.
  auto document = [](int k) {
    return "{\"id\":" + std::to_string(k) + ",\"name\":\"a name longer than a short string " + std::to_string(k) +
           "\",\"items\":[" + std::to_string(k) + ",\"" + std::string(static_cast<size_t>(k % 40), 'x') +
           "\",{\"deep\":[true,null]}]}";
  };
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3000;  // several storage chunks per thread
  // The outer vector has its full size before a thread starts, and each builder touches only its
  // own inner vector, so no lock is needed.
  std::vector<std::vector<Value>> built(kThreads);
  std::vector<std::thread> builders;
  for (int t = 0; t < kThreads; ++t) {
    builders.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) built[t].push_back(parse(document(t * kPerThread + i)).value());
      // Drop every other one here; the rest outlive this thread.
      for (int i = 0; i < kPerThread; i += 2) built[t][i] = Value();
    });
  }
  // Joining makes the builders' writes visible to the threads started next, and means the building
  // threads have ended by then.
  for (auto& b : builders) b.join();
  // Other threads edit and drop what is left, each working on another builder's values.
  std::vector<std::thread> droppers;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    droppers.emplace_back([&, t] {
      // Shifting by one gives each dropper a vector that another thread built, and no two droppers
      // share one.
      std::vector<Value>& mine = built[(t + 1) % kThreads];
      int base = ((t + 1) % kThreads) * kPerThread;
      for (int i = 1; i < kPerThread; i += 2) {
        Value& v = mine[i];
        if (to_string(v) != to_string(parse(document(base + i)).value())) ++wrong[t];
        v["items"].push_back("added by another thread, long enough to need storage");
        v.erase("name");
        // Builders cleared the even entries and this clears 1, 5, 9 and so on, leaving 3, 7, 11,
        // which the final loop visits.
        if (i % 4 == 1) v = Value();
      }
    });
  }
  for (auto& d : droppers) d.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
  // What remains reads as expected from this thread.
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 3; i < kPerThread; i += 4) {
      const Value& v = built[t][i];
      ASSERT_EQ(v.at("id"), Value(t * kPerThread + i));
      // Three items from the document plus the one pushed by the dropper.
      ASSERT_EQ(v.at("items").size(), 4u);
      ASSERT_EQ(v.find("name"), nullptr);
    }
  }
}

TEST(ValueTest, CopyMoveAndEquality) {
  Value a = parse(R"({"x":[1,2,{"y":"a long string value here"}],"n":null})").value();
  Value b = a;
  EXPECT_EQ(a, b);
  Value c = std::move(b);
  // Moving leaves null behind, not an empty object.
  EXPECT_TRUE(b.is_null());
  EXPECT_EQ(a, c);
  EXPECT_NE(Value(1), Value(1.0));                     // kinds differ
  EXPECT_NE(parse(R"({"a":1,"b":2})").value(), parse(R"({"b":2,"a":1})").value());  // order is part of an object
  EXPECT_EQ(Value("abc"), Value(std::string("abc")));
  c["x"].push_back(4);
  EXPECT_EQ(c.at("x").size(), 4u);
  // The push into c must not reach a, which keeps its three items.
  EXPECT_EQ(a.at("x").size(), 3u);
  c = a;
  EXPECT_EQ(c, a);
}

// These texts form the first half of type errors. A whole double keeps its `.0` to stay distinct
// from an integer, and strings are escaped so that the message stays on one line.
TEST(ValueTest, DescribeFoundValues) {
  struct D {
    Value v;
    const char* text;
  };
  const D cases[] = {
      {Value(), "null"},
      {Value(true), "boolean `true`"},
      {Value(42), "integer `42`"},
      {Value(-3), "integer `-3`"},
      {Value(1.5), "floating point `1.5`"},
      {Value(2.0), "floating point `2.0`"},
      {Value("a\"b\\c\n\t\r"), "string \"a\\\"b\\\\c\\n\\t\\r\""},
      {Value::array(), "sequence"},
      {Value::object(), "map"},
  };
  for (const D& c : cases) EXPECT_EQ(describe(c.v), c.text);
  EXPECT_EQ(invalid_type(describe(Value(5)), "struct AppDefinition"),
            "invalid type: integer `5`, expected struct AppDefinition");
}

}  // namespace
}  // namespace qv::json
