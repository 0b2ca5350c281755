/*
 * Registers the URL functions in a Functions table and calls them through compiled expressions.
 * Each expression is compiled, given an Environment that points at the table, and evaluated. One
 * test walks a list of good and bad calls, the other looks at the message for a call without
 * arguments.
 */
#include <gtest/gtest.h>

#include "contract/expression/register.h"

namespace qv::expression {
namespace {

struct Case {
  const char* expr;
  const char* result;  // nullptr: undefined
  const char* code;    // expected error code, or nullptr
};

TEST(RegisterUrlFunctions, CallableFromExpressions) {
  qv::jsonata::Functions functions;
  register_url_functions(functions);
  EXPECT_TRUE(functions.contains("encodeUrlComponent"));
  EXPECT_TRUE(functions.contains("encodeUrl"));
  const Case cases[] = {
      {"$encodeUrlComponent('a b&c=d/e')", "a%20b%26c%3Dd%2Fe", nullptr},
      {"$encodeUrl('/path with space?q=1#top')", "/path%20with%20space?q=1#top", nullptr},
      {"$encodeUrlComponent('x y', 1)", "x%20y", nullptr},
      {"$encodeUrl(nothing)", nullptr, nullptr},
      {"$encodeUrl(42)", nullptr, "T0410"},
      {"$encodeUrl(null)", nullptr, "T0410"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    auto expr = qv::jsonata::Expression::compile(c.expr);
    ASSERT_TRUE(expr) << expr.error().message;
    qv::jsonata::Environment env;
    // The environment holds a plain pointer, so functions has to outlive the evaluate call.
    env.functions = &functions;
    auto r = (*expr)->evaluate(env);
    if (c.code) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, c.code);
      // An error result has no value, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message;
    // With both code and result null, as for $encodeUrl(nothing), the call must succeed and give
    // undefined.
    if (c.result) {
      ASSERT_TRUE(r->is_string());
      EXPECT_EQ(r->as_string(), c.result);
    } else {
      EXPECT_TRUE(r->is_undefined());
    }
  }
}

TEST(RegisterUrlFunctions, NoArgumentIsAnEvaluationError) {
  qv::jsonata::Functions functions;
  register_url_functions(functions);
  auto expr = qv::jsonata::Expression::compile("$encodeUrlComponent()");
  ASSERT_TRUE(expr);
  qv::jsonata::Environment env;
  env.functions = &functions;
  auto r = (*expr)->evaluate(env);
  ASSERT_FALSE(r.ok());
  // Searches inside the message, so text around it does not matter.
  EXPECT_NE(r.error().message.find("$encodeUrlComponent에 인코딩할 글을 인자로 주세요"), std::string::npos)
      << r.error().message;
}

}  // namespace
}  // namespace qv::expression
