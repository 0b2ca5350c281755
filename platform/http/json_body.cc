/*
 * Takes a JSON request body in two gates: the content type is judged from the headers alone, then
 * the body is read through the request. Each failure becomes a ready plain-text response in the
 * error side of the result, so a route can return it unchanged.
 */
#include "platform/http/json_body.h"

#include <string>

namespace qv::http {

namespace {
std::string lower_trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

bool is_json_content_type(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string_view v = *value;
  // Without a ';' the whole value is taken. " Application/JSON ; charset=utf-8" becomes
  // "application/json".
  std::string media = lower_trimmed(v.substr(0, v.find(';')));
  constexpr std::string_view kApp = "application/";
  if (media.size() <= kApp.size() || media.compare(0, kApp.size(), kApp) != 0) return false;
  std::string_view subtype = std::string_view(media).substr(kApp.size());
  // Keeps out subtypes such as "a b+json", which would pass the suffix test below.
  if (subtype.find('/') != std::string_view::npos || subtype.find(' ') != std::string_view::npos) return false;
  if (subtype == "json") return true;
  // Something must stand before the suffix: "problem+json" passes, while "+json" alone has just 5
  // characters and fails.
  return subtype.size() > 5 && subtype.substr(subtype.size() - 5) == "+json";
}

Task<qv::Result<std::string_view, Response>> json_body_text(Request& req) {
  if (!is_json_content_type(req.headers.get("content-type")))
    co_return qv::Err(Response::text(415, "Expected request with `Content-Type: application/json`"));
  auto body = co_await req.read_body();
  if (!body) {
    const BodyError& e = body.error();
    int status = e.kind == BodyError::Kind::too_large ? 413 : 400;
    co_return qv::Err(Response::text(status, "Failed to buffer the request body: " + e.cause));
  }
  // The view points into the request's own body, so it holds only while `req` lives and its body
  // is not replaced.
  co_return *body;
}

Response json_syntax_refusal(std::string_view description) {
  return Response::text(400, "Failed to parse the request body as JSON: " + std::string(description));
}

Response json_data_refusal(std::string_view description) {
  return Response::text(422, "Failed to deserialize the JSON body into the target type: " + std::string(description));
}

// Empty text gives true as well, since the loop finds nothing to refuse.
bool only_json_whitespace(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

}  // namespace qv::http
