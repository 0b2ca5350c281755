#pragma once
// Test helper: one JSON text read through one source of the codec. The tests of the codec and of
// the definition put the outcomes of several sources side by side with it.

#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "platform/json/pull_reader.h"
#include "platform/json/reader.h"

namespace qv::codec::testing {

enum class From {
  Value,       // parsed first (repeated keys: the last value wins); the text must be one value
  Text,        // read straight from the text
  Content,     // buffered content (repeated keys kept), taken over by the reader
  ContentRef,  // buffered content read in place
};

inline const char* from_name(From f) {
  switch (f) {
    case From::Value: return "value";
    case From::Text: return "text";
    case From::Content: return "content";
    case From::ContentRef: return "content ref";
  }
  return "?";
}

// Reads `text` through `from` into `out`. For the content sources the text is buffered first by the
// text reader; a text it refuses fails with its error, the message prefixed "content: ".
template <class T>
ReadResult read_through(From from, std::string_view text, T& out) {
  if (from == From::Value) return from_value(json::parse(text).value(), out);
  if (from == From::Text) return from_text(text, out);
  auto content = content_from_text(text);
  if (!content) {
    ReadError e = std::move(content).error();
    e.message = "content: " + e.message;
    return Err(std::move(e));
  }
  if (from == From::Content) return from_content(std::move(*content), out);
  return from_content(static_cast<const Content&>(*content), out);
}

}  // namespace qv::codec::testing
