#pragma once
// A small HTTP client for tests, over libcurl and raw sockets.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::http::testing {

struct Reply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string error;  // curl's error text when the exchange failed
  std::optional<std::string> header(const std::string& name) const;
};

Reply fetch(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
            const std::optional<std::string>& body = std::nullopt);

// Reads a streamed reply until `enough(body so far)` holds (or the stream ends), then hangs up.
Reply fetch_until(const std::string& url, const std::vector<std::string>& headers,
                  const std::function<bool(const std::string&)>& enough);

// Sends `bytes` on a fresh connection to 127.0.0.1:port, then reads until the server closes; gives what
// was read, followed by "<no close>" when the server kept the connection open for 20 seconds.
std::string raw_exchange(std::uint16_t port, const std::string& bytes);

}  // namespace qv::http::testing
