#pragma once
// Routes requests by path and method.
//
// Patterns: literal segments, `{name}` (exactly one segment, handed over percent-decoded) and `{*name}`
// (the whole non-empty rest of the path, slashes included, percent-decoded). Paths match exactly: a
// trailing slash makes another path. Where several patterns match, the one with a literal earliest wins,
// then a one-segment parameter over a rest parameter.
//
// A path that matches nothing is answered 404 with an empty body before any layer runs. A matching path
// with a method it does not serve is answered 405 with "Allow" naming its methods; the path's layers run
// around that answer too, so an authentication layer still refuses first.
//
// Layers wrap handlers: `path_layer` wraps every method of one path, `layer_all` every path registered so
// far (the layer added last runs first).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/message.h"
#include "platform/http/task.h"

namespace qv::http {

using Handler = std::function<Task<Response>(Request&)>;
// A layer gets the request and the rest of the chain; it may answer itself or call `next(req)`.
using Layer = std::function<Task<Response>(Request&, const Handler& next)>;

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // Serves `method` on `pattern`. Several methods of one pattern share its path layers.
  Router& route(std::string_view pattern, std::string_view method, Handler handler);
  // Wraps every method of `pattern` (registered before or after) in `layer`.
  Router& path_layer(std::string_view pattern, Layer layer);
  // Serves every method of `prefix` and of every path below it ("prefix/...") with one handler.
  Router& mount(std::string_view prefix, Handler handler);
  // Wraps every route and mount registered so far in `layer`.
  Router& layer_all(Layer layer);
  // Answers every request whose path nothing else matches, in place of the 404 (no layer wraps it).
  Router& fallback(Handler handler);
  // Takes over `other`'s routes with `prefix` before their patterns.
  Router& nest(std::string_view prefix, Router other);
  // Takes over `other`'s routes unchanged.
  Router& merge(Router other);

  // Answers one request: the matching route's chain, or 404 / 405.
  Task<Response> handle(Request& req) const;

 private:
  struct Entry;
  Entry& entry(std::string_view pattern);
  std::vector<std::unique_ptr<Entry>> entries_;
  Handler fallback_;
};


}  // namespace qv::http
