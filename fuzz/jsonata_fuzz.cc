// Expression compile and evaluate. The input is the expression, then optionally a NUL byte and the JSON
// text of the input document. Evaluation runs under a short time limit and a depth limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/jsonata/jsonata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view expr = all;
  std::string_view doc;
  if (auto nul = all.find('\0'); nul != std::string_view::npos) {
    expr = all.substr(0, nul);
    doc = all.substr(nul + 1);
  }
  (void)qv::jsonata::tokenize(expr);
  auto compiled = qv::jsonata::Expression::compile(expr);
  if (!compiled) return 0;
  qv::jsonata::Environment env;
  if (!doc.empty()) {
    auto value = qv::json::parse(doc);
    if (!value) return 0;
    env.input = qv::jsonata::from_json(*value);
  }
  env.time_limit_ms = 200;
  env.depth_limit = 500;
  auto result = (*compiled)->evaluate(env);
  if (result) (void)qv::jsonata::to_json(*result);
  return 0;
}
