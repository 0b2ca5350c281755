// A device's worker invocation as the server reads it from a request body: the positional form and
// its optional trailing elements.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/workers/worker_records.h"

namespace qv::workers {
namespace {

std::string outcome(std::string_view text) {
  auto r = codec::from_text<WorkerInvokeRequest>(text);
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

TEST(WorkerInvokeRequestText, OptionalElementsOfThePositionalForm) {
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {R"(["go","w",null])", R"(ok {"action":"go","workspace_id":"w"})"},
      {R"(["go","w"])", R"(ok {"action":"go","workspace_id":"w"})"},
      {R"(["go"])", R"(ok {"action":"go"})"},
      {R"(["go",null,{"n":1}])", R"(ok {"action":"go","args":{"n":1}})"},
      {R"(["go",null,[null]])", R"(ok {"action":"go","args":[null]})"},
      {"[]", "invalid length 0, expected struct WorkerInvokeRequest with 3 elements at line 1 column 2"},
      {R"({"action":"go","args":null})", R"(ok {"action":"go"})"},
      {R"(["go",null,nul])", "expected ident at line 1 column 15"},
      {R"(["go",null,)", "EOF while parsing a value at line 1 column 11"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace qv::workers
