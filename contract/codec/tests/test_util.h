#pragma once
// Reads one input through each source and reports the outcome as text, so that a table can put the
// expected texts side by side: "" for success, else the error text (with its position from text).

#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "platform/json/reader.h"

namespace qv::codec::testing {

// Through a parsed value (the text is parsed first; repeated keys: the last value wins).
template <class T>
std::string via_value(std::string_view text, T* out = nullptr) {
  json::Value v = json::parse(text);
  T tmp{};
  ReadError e;
  if (!from_value(v, out ? *out : tmp, e)) return e.text();
  return "";
}

// Straight from the text.
template <class T>
std::string via_text(std::string_view text, T* out = nullptr) {
  T tmp{};
  ReadError e;
  if (!from_text(text, out ? *out : tmp, e)) return e.text();
  return "";
}

// Through buffered content taken over by the reader (repeated keys kept).
template <class T>
std::string via_content(std::string_view text, T* out = nullptr) {
  json::TextReader r(text);
  Content c = r.read_value(json::Duplicates::KeepAll);
  T tmp{};
  ReadError e;
  if (!from_content(std::move(c), out ? *out : tmp, e)) return e.text();
  return "";
}

// Through buffered content read in place.
template <class T>
std::string via_content_ref(std::string_view text, T* out = nullptr) {
  json::TextReader r(text);
  Content c = r.read_value(json::Duplicates::KeepAll);
  T tmp{};
  ReadError e;
  if (!from_content(static_cast<const Content&>(c), out ? *out : tmp, e)) return e.text();
  return "";
}

}  // namespace qv::codec::testing
