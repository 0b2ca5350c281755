#pragma once
// Layers every route table needs, independent of what the server serves.

#include <cstddef>
#include <functional>

#include "platform/http/router.h"

namespace qv::http {

// Reads the whole body before the rest of the chain runs, up to `limit` bytes (a body of exactly `limit`
// passes), and raises the limit of the route's own reading to `limit`. A longer body is answered by
// `too_large(limit)` and the chain is not called. Any other read failure is handed on: the route's own
// read reports it once.
Layer body_limit_layer(std::size_t limit, std::function<Response(std::size_t limit)> too_large);

// Lets the route read its body itself, without a limit from the server.
Layer no_body_limit_layer();

}  // namespace qv::http
