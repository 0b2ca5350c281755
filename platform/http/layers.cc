/*
 * Sets how much body a request may bring before its route runs: one layer reads ahead under a
 * limit, the other lifts the limit and reads nothing. Both act through the request's state, which
 * the route's own reading then meets.
 */
#include "platform/http/layers.h"

namespace qv::http {

namespace {
Task<Response> limit_body(Request& req, const Handler& next, std::size_t limit,
                          const std::function<Response(std::size_t)>& too_large) {
  req.body_limit = limit;
  auto body = co_await req.read_body();
  if (!body) {
    BodyError e = std::move(body).error();
    if (e.kind == BodyError::Kind::too_large) co_return too_large(limit);
    // The failed read left the request with an empty body marked as read; without this the route
    // would take that for a real empty body.
    req.fail_body_once(std::move(e));
  }
  co_return co_await next(req);
}

Task<Response> unlimited(Request& req, const Handler& next) {
  req.body_limit.reset();
  co_return co_await next(req);
}
}  // namespace

Layer body_limit_layer(std::size_t limit, std::function<Response(std::size_t limit)> too_large) {
  auto shared = std::make_shared<std::function<Response(std::size_t)>>(std::move(too_large));
  return [limit, shared](Request& req, const Handler& next) { return limit_body(req, next, limit, *shared); };
}

Layer no_body_limit_layer() { return [](Request& req, const Handler& next) { return unlimited(req, next); }; }

}  // namespace qv::http
