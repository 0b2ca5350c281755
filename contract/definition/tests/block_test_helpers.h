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
  codec::ReadError err;
  bool ok = false;
  switch (from) {
    case From::Value:
      ok = codec::from_value(json::parse(text), out, err);
      break;
    case From::Content: {
      codec::Content c;
      if (!codec::content_from_text(text, c, err)) return "content: " + err.text();
      ok = codec::from_content(std::move(c), out, err);
      break;
    }
    case From::Text:
      ok = codec::from_text(text, out, err);
      break;
  }
  if (ok) return std::nullopt;
  return err.message;
}

}  // namespace qv::def::testing
