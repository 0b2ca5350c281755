#pragma once
// Reads one input through each source and reports the outcome as text, so that a table can put the
// expected texts side by side: "" for success, else the error text (with its position from text).

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "platform/json/pull_reader.h"

namespace qv::codec::testing {

// Through a parsed value (the text is parsed first; repeated keys: the last value wins).
template <class T>
std::string via_value(std::string_view text, T* out = nullptr) {
  json::Value v = json::parse(text).value();
  T tmp{};
  auto r = from_value(v, out ? *out : tmp);
  return r ? "" : r.error().text();
}

// Straight from the text.
template <class T>
std::string via_text(std::string_view text, T* out = nullptr) {
  T tmp{};
  auto r = from_text(text, out ? *out : tmp);
  return r ? "" : r.error().text();
}

// Through buffered content taken over by the reader (repeated keys kept).
template <class T>
std::string via_content(std::string_view text, T* out = nullptr) {
  json::PullReader in(text);
  Content c;
  if (!in.read_value(c, json::Duplicates::KeepAll)) return "content: " + in.error().text();
  T tmp{};
  auto r = from_content(std::move(c), out ? *out : tmp);
  return r ? "" : r.error().text();
}

// Through buffered content read in place.
template <class T>
std::string via_content_ref(std::string_view text, T* out = nullptr) {
  json::PullReader in(text);
  Content c;
  if (!in.read_value(c, json::Duplicates::KeepAll)) return "content: " + in.error().text();
  T tmp{};
  auto r = from_content(static_cast<const Content&>(c), out ? *out : tmp);
  return r ? "" : r.error().text();
}

// The error of reading `text` that is expected to fail (an empty error when it read).
template <class T>
ReadError error_of(std::string_view text) {
  auto r = from_text<T>(text);
  if (r) ADD_FAILURE() << "read without error: " << text;
  return r ? ReadError{} : r.error();
}

}  // namespace qv::codec::testing
