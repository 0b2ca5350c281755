#pragma once
// Reading a record from JSON text and from a parsed value: "ok", or the reader's failure text.

#include <string>

#include "contract/codec/codec.h"
#include "platform/json/reader.h"

namespace qv::decl::testing {

template <class T>
std::string read_text(std::string_view text) {
  auto r = codec::from_text<T>(text);
  return r ? "ok" : r.error().text();
}

template <class T>
std::string read_value(std::string_view text) {
  auto r = codec::from_value<T>(json::parse(text).value());
  return r ? "ok" : r.error().text();
}

template <class T>
T read_ok(std::string_view text) {
  auto r = codec::from_text<T>(text);
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

}  // namespace qv::decl::testing
