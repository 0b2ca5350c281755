#pragma once
// One HTTPS exchange over libcurl, pinned to checked addresses: no proxy, no redirects followed, no name
// resolution of its own, a time limit, and a cap on the response body that stops reading one byte past it.
// The guarded public request (public_https.h) is built on it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/https/ip_address.h"
#include "platform/https/rate_limit.h"

namespace qv::https {

struct PinnedRequest {
  std::string method = "GET";  // GET, POST, PUT, PATCH, DELETE
  std::string url;             // https URL whose host is `host`
  std::string host;            // the URL's host name (ASCII), or an IP address
  uint16_t port = 443;
  std::vector<IpAddress> addresses;  // the only addresses the connection may use
  HeaderList headers;                // sent in this order after the client's own
  std::optional<std::string> body;
  std::string user_agent;  // sent unless `headers` holds a user-agent
  uint64_t max_response_bytes = 0;
  long timeout_ms = 60000;
  long connect_timeout_ms = 0;  // 0: only the whole exchange's limit
  std::string ca_file;  // empty: the system's certificate store (tests give their own CA here)
  bool plain_http = false;  // http instead of https: loopback services, and stores the user allowed over http
  // Asked while the exchange runs, at least once a second even while the peer is silent: true ends the
  // exchange at once (a stop that must not wait for the time limit). None: the exchange runs its course.
  std::function<bool()> stopped;
};

struct RawResponse {
  uint16_t status = 0;
  HeaderList headers;  // as received, in order
  std::string body;
};

struct ClientError {
  enum class Kind { kFailed, kTooLarge } kind = Kind::kFailed;
  std::string text;  // the client's description, without the request URL
  bool timed_out = false;      // the time limit passed first
  bool head_received = false;  // the failure came while reading the body
  bool stopped = false;        // `stopped` ended the exchange
  // The client could not be made on this machine (no handle, no memory, no descriptor for its socket):
  // nothing was sent, and the network is not at fault.
  bool not_started = false;
};

// Header names and values the request may carry: a name is an HTTP token; a value holds only bytes
// 0x20..0x7E, 0x80..0xFF and tab. Host, Content-Length, Transfer-Encoding and Connection, which would
// change the framing or the target, are refused. Returns the fault's description, or nothing.
Result<void, std::string> check_request_header(std::string_view name, std::string_view value);

qv::Result<RawResponse, ClientError> send_pinned(const PinnedRequest& request);

}  // namespace qv::https
