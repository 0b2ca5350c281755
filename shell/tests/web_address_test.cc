// Which addresses a hosted web view may show.
#include <gtest/gtest.h>

#include "shell/web_address.h"

namespace qv::shell {
namespace {

TEST(WebAddressRule, WebPagesOnlyAndNeverThePageHost) {
  WebAddressRule rule;
  rule.refused_loopback_ports = {43210};
  struct Case {
    const char* address;
    const char* error;  // nullptr: allowed
  } cases[] = {
      {"https://example.org/a?b#c", nullptr},
      {"HTTP://Example.ORG", nullptr},
      {"http://127.0.0.1:8080/", nullptr},           // another port of the loopback address
      {"http://localhost:43211/", nullptr},
      {"http://127.0.0.1:43210/", "WEB_HOST_URL_BLOCKED"},  // the page host, under every loopback name
      {"http://localhost:43210/x", "WEB_HOST_URL_BLOCKED"},
      {"http://[::1]:43210/", "WEB_HOST_URL_BLOCKED"},
      {"http://127.1.2.3:43210/", "WEB_HOST_URL_BLOCKED"},
      {"http://0x7f.1:43210/", "WEB_HOST_URL_BLOCKED"},
      {"https://example.org:43210/", nullptr},         // the same port elsewhere is an outside page
      {"file:///etc/passwd", "WEB_HOST_URL_BLOCKED"},
      {"data:text/html,hi", "WEB_HOST_URL_BLOCKED"},
      {"about:blank", "WEB_HOST_URL_BLOCKED"},
      {"javascript:alert(1)", "WEB_HOST_URL_BLOCKED"},
      {"ftp://example.org/", "WEB_HOST_URL_BLOCKED"},
      {"no address", "WEB_HOST_URL_PARSE_FAILED"},
      {"https://exa mple.org/", "WEB_HOST_URL_PARSE_FAILED"},
  };
  for (const auto& c : cases) {
    auto r = check_web_url(c.address, "w1", rule);
    if (!c.error) {
      EXPECT_TRUE(r) << c.address;
      continue;
    }
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error().id, c.error) << c.address;
    EXPECT_EQ(r.error().details.front(), "창 ID: w1") << c.address;
    if (std::string_view(c.error) == "WEB_HOST_URL_PARSE_FAILED") {
      EXPECT_EQ(r.error().details.size(), 2u) << c.address;
    }
  }
}

}  // namespace
}  // namespace qv::shell
