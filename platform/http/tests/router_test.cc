/*
 * Checks that route() throws std::invalid_argument for malformed or repeated patterns at
 * registration.
 */
#include <gtest/gtest.h>

#include "platform/http/router.h"

namespace qv::http {
namespace {

TEST(RouterPatterns, MalformedPatternsAreRefusedWhenRegistered) {
  Router r;
  auto h = [](Request&) -> Task<Response> { co_return Response::empty(200); };
  EXPECT_THROW(r.route("no-slash", "GET", h), std::invalid_argument);
  EXPECT_THROW(r.route("/a/{*rest}/b", "GET", h), std::invalid_argument);
  // Has to succeed, so that the throw below comes from the repeat.
  r.route("/a", "GET", h);
  EXPECT_THROW(r.route("/a", "GET", h), std::invalid_argument);
}

}  // namespace
}  // namespace qv::http
