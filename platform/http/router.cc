/*
 * Chooses a request's handler by path first and by method second. Registration parses a pattern
 * into segments, stores them in an entry and builds that entry's chain, with its layers around the
 * method table. `handle` tries every entry against the raw path, keeps the best rank, puts the
 * decoded parameters into the request and runs the chain. Order of registration counts, since the
 * first of equal ranks wins.
 */
#include "platform/http/router.h"

#include <algorithm>
#include <stdexcept>

#include "platform/url/percent.h"

namespace qv::http {

namespace {

struct Segment {
  enum class Kind { literal, param, rest };
  Kind kind;
  std::string text;  // the literal, or the parameter's name
};

// An ending slash counts: "/" gives one empty literal, and "/a/" gives "a" and an empty literal.
// "/files/{*p}" gives the literal "files" and the rest "p".
std::vector<Segment> parse_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern[0] != '/') throw std::invalid_argument("route pattern must begin with '/'");
  std::vector<Segment> out;
  std::size_t i = 1;
  while (true) {
    std::size_t j = pattern.find('/', i);
    std::string_view seg = pattern.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    // Three characters at least, so that `name[0]` below exists; "{}" stays a literal.
    if (seg.size() >= 3 && seg.front() == '{' && seg.back() == '}') {
      std::string_view name = seg.substr(1, seg.size() - 2);
      if (name[0] == '*') {
        if (j != std::string_view::npos) throw std::invalid_argument("a rest parameter must end the pattern");
        out.push_back({Segment::Kind::rest, std::string(name.substr(1))});
      } else {
        out.push_back({Segment::Kind::param, std::string(name)});
      }
    } else {
      out.push_back({Segment::Kind::literal, std::string(seg)});
    }
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

// Ranks a match: per segment 2 for a literal, 1 for a parameter, 0 for a rest; compared in order.
using Rank = std::vector<int>;

}  // namespace

// The chain holds copies of the handlers and layers but nothing of the pattern, so a changed
// pattern needs new segments and no `build`.
struct Router::Entry {
  std::string pattern;
  std::vector<Segment> segments;
  bool is_mount = false;
  std::vector<std::pair<std::string, Handler>> methods;
  Handler mount_handler;
  std::vector<Layer> path_layers;  // innermost first
  std::vector<Layer> outer_layers;  // from layer_all, innermost first; run before path layers
  Handler chain;                    // rebuilt by build() after every change

  // Matches `path` (raw); fills `params` and `rank` on success.
  bool match(std::string_view path, std::vector<std::pair<std::string, std::string>>& params, Rank& rank) const {
    if (is_mount) {
      // The prefix is compared as plain text and sets no parameters: "/api" takes "/api" and
      // "/api/x", and the slash check keeps out "/apix".
      std::string_view prefix = pattern;
      if (path == prefix || (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
                             path[prefix.size()] == '/')) {
        // The closing 0 ranks the open tail like a rest, so for "/api/x" the route "/api/x" with
        // {2, 2} beats the mount "/api" with {2, 0}.
        rank.assign(segments.size(), 2);
        rank.push_back(0);
        return true;
      }
      return false;
    }
    if (path.empty() || path[0] != '/') return false;
    std::size_t i = 1;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      const Segment& seg = segments[s];
      if (seg.kind == Segment::Kind::rest) {
        if (i > path.size()) return false;
        std::string_view rest = path.substr(i);
        // A rest needs text: "/files/" does not match "/files/{*p}".
        if (rest.empty()) return false;
        params.emplace_back(seg.text, url::percent_decode(rest));
        rank.push_back(0);
        return true;
      }
      if (i > path.size()) return false;
      // Splitting comes before decoding, so "/a%2Fb" is one segment and gives the parameter "a/b".
      // Literals are compared undecoded.
      std::size_t j = path.find('/', i);
      bool last = j == std::string_view::npos;
      std::string_view part = path.substr(i, last ? std::string_view::npos : j - i);
      if (seg.kind == Segment::Kind::literal) {
        if (part != seg.text) return false;
        rank.push_back(2);
      } else {
        if (part.empty()) return false;
        params.emplace_back(seg.text, url::percent_decode(part));
        rank.push_back(1);
      }
      bool pattern_last = s + 1 == segments.size();
      // The path must end with the pattern: "/a" refuses "/a/b" and also "/a/".
      if (pattern_last) return last;
      if (last) {
        // The path ended; only a following rest could still match, and it needs text.
        return false;
      }
      i = j + 1;
    }
    return false;
  }

  void build() {
    Handler inner;
    if (is_mount) {
      inner = mount_handler;
    } else {
      std::string allow;
      for (auto& [m, h] : methods) {
        if (!allow.empty()) allow += ",";
        allow += m;
      }
      auto methods_copy = methods;
      // The 405 is made inside the layers, so they run for an unlisted method too. Methods compare
      // exactly, case included.
      inner = [methods_copy, allow](Request& req) -> Task<Response> {
        for (auto& [m, h] : methods_copy)
          if (m == req.method) return h(req);
        return method_not_allowed(allow);
      };
    }
    // Each step wraps what is there, so the layer added last runs first: path layers A, B and
    // outer layer C run as C, B, A, then the method table.
    for (auto& layer : path_layers) inner = wrap(layer, std::move(inner));
    for (auto& layer : outer_layers) inner = wrap(layer, std::move(inner));
    chain = std::move(inner);
  }

  static Task<Response> method_not_allowed(std::string allow) {
    Response r = Response::empty(405);
    r.headers.set("allow", allow);
    co_return r;
  }
  static Handler wrap(const Layer& layer, Handler inner) {
    // Gives the inner handler a fixed address, since a layer's coroutine may hold the reference
    // while suspended; copies of the closure share it.
    auto next = std::make_shared<Handler>(std::move(inner));
    return [layer, next](Request& req) { return layer(req, *next); };
  }
};

Router::Router() = default;
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

// Finds an entry by its exact pattern text, or adds one; "/a/{x}" and "/a/{y}" are two entries.
// Parsing comes before storing, so a bad pattern throws and leaves the table as it was.
Router::Entry& Router::entry(std::string_view pattern) {
  for (auto& e : entries_)
    if (!e->is_mount && e->pattern == pattern) return *e;
  auto e = std::make_unique<Entry>();
  e->pattern = std::string(pattern);
  e->segments = parse_pattern(pattern);
  entries_.push_back(std::move(e));
  return *entries_.back();
}

Router& Router::route(std::string_view pattern, std::string_view method, Handler handler) {
  Entry& e = entry(pattern);
  for (auto& [m, h] : e.methods)
    if (m == method) throw std::invalid_argument("method registered twice on one path");
  e.methods.emplace_back(std::string(method), std::move(handler));
  e.build();
  return *this;
}

Router& Router::path_layer(std::string_view pattern, Layer layer) {
  Entry& e = entry(pattern);
  e.path_layers.push_back(std::move(layer));
  e.build();
  return *this;
}

Router& Router::mount(std::string_view prefix, Handler handler) {
  auto e = std::make_unique<Entry>();
  e->pattern = std::string(prefix);
  e->segments = parse_pattern(prefix);
  e->is_mount = true;
  e->mount_handler = std::move(handler);
  e->build();
  entries_.push_back(std::move(e));
  return *this;
}

// Covers the entries present now. Later routes and the fallback go without this layer, while a
// path layer added later to a covered entry still runs inside it.
Router& Router::layer_all(Layer layer) {
  for (auto& e : entries_) {
    e->outer_layers.push_back(layer);
    e->build();
  }
  return *this;
}

// Entries keep their own layers, and `other`'s fallback is not taken over. The texts are joined as
// they stand: "/" under "/api" becomes "/api/", which does not match "/api".
Router& Router::nest(std::string_view prefix, Router other) {
  for (auto& e : other.entries_) {
    e->pattern = std::string(prefix) + e->pattern;
    e->segments = parse_pattern(e->pattern);
    entries_.push_back(std::move(e));
  }
  return *this;
}

Router& Router::merge(Router other) {
  for (auto& e : other.entries_) entries_.push_back(std::move(e));
  return *this;
}

namespace {
Task<Response> not_found() { co_return Response::empty(404); }
}  // namespace

Router& Router::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

Task<Response> Router::handle(Request& req) const {
  const Entry* best = nullptr;
  Rank best_rank;
  std::vector<std::pair<std::string, std::string>> best_params;
  for (const auto& e : entries_) {
    // Fresh for each entry, since a failed match can leave parameters and ranks behind.
    std::vector<std::pair<std::string, std::string>> params;
    Rank rank;
    if (!e->match(req.path, params, rank)) continue;
    // Ranks compare from the left: for the path "/a/b", the pattern "/a/b" has {2, 2}, "/a/{x}"
    // has {2, 1} and "/a/{*r}" has {2, 0}.
    if (!best || rank > best_rank) {
      best = e.get();
      best_rank = std::move(rank);
      best_params = std::move(params);
    }
  }
  if (!best) return fallback_ ? fallback_(req) : not_found();
  req.params = std::move(best_params);
  // Only this entry's methods are looked at, even if a lower-ranked pattern has the method. Layers
  // refer into the chain while they run, so the router must outlive the task.
  return best->chain(req);
}

}  // namespace qv::http
