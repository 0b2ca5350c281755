#pragma once
// Reads one input through each source and reports the outcome as text, so that a table can put the
// expected texts side by side: "" for success, else the error text (with its position from text).

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/codec/tests/read_through.h"

namespace qv::codec::testing {

template <class T>
std::string via(From from, std::string_view text, T* out) {
  T tmp{};
  auto r = read_through(from, text, out ? *out : tmp);
  return r ? "" : r.error().text();
}

// Through a parsed value (the text is parsed first; repeated keys: the last value wins).
template <class T>
std::string via_value(std::string_view text, T* out = nullptr) {
  return via(From::Value, text, out);
}

// Straight from the text.
template <class T>
std::string via_text(std::string_view text, T* out = nullptr) {
  return via(From::Text, text, out);
}

// Through buffered content taken over by the reader (repeated keys kept).
template <class T>
std::string via_content(std::string_view text, T* out = nullptr) {
  return via(From::Content, text, out);
}

// Through buffered content read in place.
template <class T>
std::string via_content_ref(std::string_view text, T* out = nullptr) {
  return via(From::ContentRef, text, out);
}

// The error of reading `text` that is expected to fail (an empty error when it read).
template <class T>
ReadError error_of(std::string_view text) {
  auto r = from_text<T>(text);
  if (r) ADD_FAILURE() << "read without error: " << text;
  return r ? ReadError{} : r.error();
}

}  // namespace qv::codec::testing
