/*
 * Holds the headers of a message and the one-time reading of a request's body. The body moves from
 * unread to read, or through a failed state that a layer can set, and its bytes stay in the
 * request so that layers and the route can share them. Views handed out point into the request or
 * header list and last only until that is changed.
 */
#include "platform/http/message.h"

#include <algorithm>

namespace qv::http {

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
// Folds A to Z alone, so other bytes must be equal and the locale plays no part.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

void Headers::add(std::string_view name, std::string_view value) { items_.emplace_back(lower(name), value); }

void Headers::set(std::string_view name, std::string_view value) {
  // The new header goes to the end of the list. Neither argument may point into these headers,
  // because erasing moves or frees their strings before `add` reads them.
  std::erase_if(items_, [&](const auto& kv) { return iequal(kv.first, name); });
  add(name, value);
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [k, v] : items_)
    if (iequal(k, name)) return std::string_view(v);
  return std::nullopt;
}

std::optional<std::string_view> Request::param(std::string_view name) const {
  for (const auto& [k, v] : params)
    if (k == name) return std::string_view(v);
  return std::nullopt;
}

void Request::set_body(std::string body) {
  body_ = std::move(body);
  failure_.reset();
  state_ = BodyState::read;
}

void Request::fail_body_once(BodyError error) {
  // Cleared so that reads after the one reported failure give an empty body, not older bytes.
  body_.clear();
  failure_ = std::move(error);
  state_ = BodyState::failed;
}

std::function<void()> Request::body_canceller() const {
  if (!source_) return [] {};
  return source_->canceller();
}

Task<qv::Result<std::string_view, BodyError>> Request::read_body(std::optional<std::size_t> limit) {
  if (state_ == BodyState::read) co_return std::string_view(body_);
  if (state_ == BodyState::failed) {
    BodyError e = std::move(*failure_);
    failure_.reset();
    state_ = BodyState::read;
    co_return qv::Err(std::move(e));
  }
  // Set before the wait, so a failed read ends in this state too: its error is given once, and the
  // next call returns the empty `body_`.
  state_ = BodyState::read;
  if (!source_) co_return std::string_view(body_);
  // A limit given by the caller wins over `body_limit`, even when it is larger; with both absent
  // the source reads without limit.
  auto got = co_await source_->read_all(limit ? limit : body_limit);
  source_.reset();
  if (!got) co_return qv::Err(std::move(got).error());
  body_ = std::move(*got);
  co_return std::string_view(body_);
}

Response Response::empty(int status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::text(int status, std::string body) {
  Response r;
  r.status = status;
  r.headers.set("content-type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

Response Response::json(int status, std::string body) {
  Response r;
  r.status = status;
  r.headers.set("content-type", "application/json");
  r.body = std::move(body);
  return r;
}

}  // namespace qv::http
