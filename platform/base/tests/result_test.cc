/*
 * Exercises the result type along its main paths. sum_two unwraps two parse_digit results with
 * QV_TRY_ASSIGN, and check_two passes the same failure on through a Result<void, Failure>, which
 * has no value to unwrap. The second test builds, moves, copies and reassigns results directly.
 */
#include "platform/base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qv {
namespace {

struct Failure {
  std::string message;
};

Result<int, Failure> parse_digit(char c) {
  if (c < '0' || c > '9') return Err(Failure{std::string("not a digit: ") + c});
  return c - '0';
}

Result<int, Failure> sum_two(const char* s) {
  // A failure returns before s[1] is read, so "x2" reports x, while "1y" gets as far as y.
  QV_TRY_ASSIGN(int a, parse_digit(s[0]));
  QV_TRY_ASSIGN(int b, parse_digit(s[1]));
  return a + b;
}

Result<void, Failure> check_two(const char* s) {
  QV_TRY(sum_two(s));
  return Ok();
}

TEST(Result, ValueErrorAndPropagation) {
  struct Case {
    const char* in;
    bool ok;
    int sum;
    const char* message;
  };
  const Case cases[] = {
      {"12", true, 3, ""},
      {"x2", false, 0, "not a digit: x"},
      {"1y", false, 0, "not a digit: y"},
  };
  for (const Case& c : cases) {
    auto r = sum_two(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    auto v = check_two(c.in);
    EXPECT_EQ(v.ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*r, c.sum);
    } else {
      EXPECT_EQ(r.error().message, c.message);
      EXPECT_EQ(v.error().message, c.message);
      EXPECT_EQ(r.value_or(-1), -1);
    }
  }
}

TEST(Result, SameTypeBothSidesAndMoveOnlyValues) {
  Result<std::string, std::string> good = std::string("v");
  // With one type on both sides, the Err wrapper is what selects the error side; the bare string
  // above became a value.
  Result<std::string, std::string> bad = Err(std::string("e"));
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, "v");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "e");

  Result<std::unique_ptr<int>, Failure> p = std::make_unique<int>(7);
  auto moved = std::move(p);
  ASSERT_TRUE(moved);
  // The first star reads the Result, the second the unique_ptr inside it.
  EXPECT_EQ(**moved, 7);
  std::unique_ptr<int> taken = std::move(moved).value();
  EXPECT_EQ(*taken, 7);

  // Assignment across sides destroys the old side and builds the new one.
  Result<std::string, Failure> r = std::string("first");
  r = Err(Failure{"second"});
  EXPECT_EQ(r.error().message, "second");
  r = std::string("third");
  EXPECT_EQ(*r, "third");
  Result<std::string, Failure> copy = r;
  EXPECT_EQ(*copy, "third");
}

}  // namespace
}  // namespace qv
