#pragma once
// Test helpers: read a type from each JSON source and render the outcome as one text,
// "= <compact JSON written back>" on success, the reader's message (with its position) otherwise.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "platform/json/reader.h"

namespace qv::def::testing {

template <class T>
std::string outcome(const codec::ReadResult& r, const T& v) {
  return r ? "= " + codec::to_text(v) : r.error().text();
}

// Parsed JSON value (the way definitions are read).
template <class T>
std::string from_value(std::string_view text) {
  json::Value value = json::parse(text).value();
  T v{};
  return outcome(codec::from_value(value, v), v);
}

// JSON text read in document order.
template <class T>
std::string from_text(std::string_view text) {
  T v{};
  return outcome(codec::from_text(text, v), v);
}

// Buffered content (the way records inside blocks are read).
template <class T>
std::string from_content(std::string_view text) {
  auto c = codec::content_from_text(text);
  if (!c) return "content: " + c.error().text();
  T v{};
  return outcome(codec::from_content(std::move(*c), v), v);
}

// One input and the outcome expected from it.
struct Case {
  const char* json;
  const char* expected;
};

// Every case read from a parsed value and from buffered content gives the same expected outcome.
template <class T>
void check_value_and_content(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(from_value<T>(c.json), c.expected) << "value: " << c.json;
    EXPECT_EQ(from_content<T>(c.json), c.expected) << "content: " << c.json;
  }
}

}  // namespace qv::def::testing
