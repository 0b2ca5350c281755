// The public request entry points with the definition checks: every refusal here happens before any
// name resolution or connection.
#include <gtest/gtest.h>

#include "data/public_http.h"

namespace {

using Kind = qv::data::PublicHttpError::Kind;

TEST(PublicHttpEntryPoints, DefinitionChecksRefuseBaseUrlsAndPaths) {
  struct Case {
    const char* base;
    const char* path;
    Kind kind;
  };
  const Case cases[] = {
      {"https://localhost/", "/a", Kind::kNotAllowed},
      {"https://api.localhost", "/a", Kind::kNotAllowed},
      {"https://example.com:8443", "/a", Kind::kNotAllowed},
      {"https://example.com/v1", "/a", Kind::kNotAllowed},
      {"https://user@example.com", "/a", Kind::kNotAllowed},
      {"https://example.com ", "/a", Kind::kNotAllowed},
      {"http://example.com", "/a", Kind::kNotAllowed},
      {"https://example.com", "/b", Kind::kNotAllowed},      // not in the allowed list
      {"https://example.com", "/a/../b", Kind::kNotAllowed},  // not a safe path
      {"https://example.com", "/a/%2e%2e", Kind::kNotAllowed},
      {"http://192.168.1.1/", "/a", Kind::kNonPublicAddress},
      {"https://[fe80::1]/", "/a", Kind::kNonPublicAddress},
  };
  for (const Case& c : cases) {
    auto r = qv::data::public_https_get(c.base, {"/a", "/dir/"}, c.path, {}, 100);
    ASSERT_FALSE(r.ok()) << c.base << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.base << c.path;
  }
  auto message = qv::data::public_https_get_message("https://localhost", {"/a"}, "/a", {}, 100);
  EXPECT_EQ(message.error(), "허용하지 않은 공개 HTTPS 주소 또는 경로입니다");
}

}  // namespace
