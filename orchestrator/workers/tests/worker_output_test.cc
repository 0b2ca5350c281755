#include "orchestrator/workers/worker_output.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"

namespace qv::workers {
namespace {

TEST(WorkerOutput, WholeTextElseTheLastNonBlankLine) {
  struct Case {
    const char* name;
    std::string out;
    const char* value;  // nullptr: WORKER_OUTPUT_PARSE_FAILED
  };
  const Case cases[] = {
      {"one document", " {\"result\": 1}\n", R"({"result":1})"},
      {"log line, object, blank line", "log\n{\"result\": 1}\n\n", R"({"result":1})"},
      {"broken object before the last line", "{\"a\": \n{\"result\": 2}\r\n", R"({"result":2})"},
      {"pretty document", "{\n  \"result\": 3\n}\n", R"({"result":3})"},
      {"last line only", "{\"result\": 1}\nnot json\n", nullptr},
      {"empty", "", nullptr},
      {"blank lines", "\n  \r\n", nullptr},
      {"array", "[1]", "[1]"},
      {"invalid utf-8 in a string", "{\"r\": \"a\xff\"}", "{\"r\":\"a\xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_worker_output("app", c.out);
    if (c.value) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, *json::parse(c.value));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().id, "WORKER_OUTPUT_PARSE_FAILED");
      EXPECT_EQ(r.error().details.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace qv::workers
