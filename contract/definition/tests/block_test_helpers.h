// Helpers shared by the block, permission and source tests: one input read from each
// source of JSON, giving the value or the reader's message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "platform/json/reader.h"

namespace qv::def::testing {

enum class From { Value, Content, Text };

inline const char* from_name(From f) {
  switch (f) {
    case From::Value: return "value";
    case From::Content: return "content";
    case From::Text: return "text";
  }
  return "?";
}

// The message of a failed read, or nullopt when the read succeeded (then `out` holds the value).
template <class T>
std::optional<std::string> read_from(From from, std::string_view text, T& out) {
  codec::ReadResult r = Ok();
  switch (from) {
    case From::Value:
      r = codec::from_value(json::parse(text).value(), out);
      break;
    case From::Content: {
      auto c = codec::content_from_text(text);
      if (!c) return "content: " + c.error().text();
      r = codec::from_content(std::move(*c), out);
      break;
    }
    case From::Text:
      r = codec::from_text(text, out);
      break;
  }
  if (r) return std::nullopt;
  return r.error().message;
}

}  // namespace qv::def::testing
