#pragma once
// Test helpers: read a type from each JSON source and render the outcome as one text,
// "= <compact JSON written back>" on success, the reader's message (with its position) otherwise.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/codec/tests/read_through.h"

namespace qv::def::testing {

template <class T>
std::string outcome(const codec::ReadResult& r, const T& v) {
  return r ? "= " + codec::to_text(v) : r.error().text();
}

// One text through one source: "= <written back>" or the reader's message with its position.
template <class T>
std::string read_as(codec::testing::From from, std::string_view text) {
  T v{};
  return outcome(codec::testing::read_through(from, text, v), v);
}

// Parsed JSON value (the way definitions are read).
template <class T>
std::string from_value(std::string_view text) {
  return read_as<T>(codec::testing::From::Value, text);
}

// JSON text read in document order.
template <class T>
std::string from_text(std::string_view text) {
  return read_as<T>(codec::testing::From::Text, text);
}

// Buffered content (the way records inside blocks are read).
template <class T>
std::string from_content(std::string_view text) {
  return read_as<T>(codec::testing::From::Content, text);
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
