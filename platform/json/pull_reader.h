// Pull reading of one JSON text with failures as values: the steps of TextReader (reader.h), each
// returning false (or -1) on failure with the reader's error kept in error(). After a failure the
// reader is done: every later step fails again with the same error.
//
//   qv::json::PullReader in(text);
//   std::string_view key;
//   if (!in.begin_object()) return in.error();
//   for (int more; (more = in.next_key(key)) > 0;) { ... }
//
// The texts, positions and rules are those of TextReader; TextReader's exceptions stay inside this
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/json/error.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace qv::json {

class PullReader {
 public:
  explicit PullReader(std::string_view text, uint32_t depth = kDefaultDepth) noexcept : in_(text, depth) {}

  // Set once a step failed.
  bool failed() const noexcept { return error_.has_value(); }
  const ParseError& error() const noexcept { return *error_; }

  // ---- cursor (never fail) ----
  void skip_blanks() noexcept { in_.skip_blanks(); }
  int peek() noexcept { return in_.peek(); }
  Event peek_event() noexcept { return in_.peek_event(); }
  size_t offset() const noexcept { return in_.offset(); }
  void position_of(size_t end_offset, uint32_t& line, uint32_t& column) const noexcept {
    in_.position_of(end_offset, line, column);
  }

  // ---- steps: false on failure ----
  bool read_null() { return step([&] { in_.read_null(); }); }
  bool read_bool(bool& out) { return step([&] { out = in_.read_bool(); }); }
  bool read_number(Number& out) { return step([&] { out = in_.read_number(); }); }
  bool read_string(std::string_view& out) { return step([&] { out = in_.read_string(); }); }
  bool begin_array() { return step([&] { in_.begin_array(); }); }
  // 1: an element follows; 0: the array was closed; -1: failed.
  int next_element() {
    bool more = false;
    if (!step([&] { more = in_.next_element(); })) return -1;
    return more ? 1 : 0;
  }
  bool end_array_exact() { return step([&] { in_.end_array_exact(); }); }
  bool begin_object() { return step([&] { in_.begin_object(); }); }
  // 1: `key` holds the next key; 0: the object was closed; -1: failed.
  int next_key(std::string_view& key) {
    bool more = false;
    if (!step([&] { more = in_.next_key(key); })) return -1;
    return more ? 1 : 0;
  }
  bool expect_colon() { return step([&] { in_.expect_colon(); }); }
  bool skip_value() { return step([&] { in_.skip_value(); }); }
  bool skip_value_within_depth() { return step([&] { in_.skip_value_within_depth(); }); }
  bool read_value(Value& out, Duplicates duplicates = Duplicates::LastWins) {
    return step([&] { out = in_.read_value(duplicates); });
  }
  bool finish() { return step([&] { in_.finish(); }); }

  // ---- failures: always false ----
  // The invalid-type error of the next value (see TextReader::fail_invalid_type).
  bool fail_invalid_type(std::string_view expecting) { return step([&] { in_.fail_invalid_type(expecting); }); }
  // A syntax or end-of-input error positioned after `end_offset` bytes.
  bool fail_at(std::string_view message, ErrorKind kind, size_t end_offset) {
    return step([&] { in_.fail_at(message, kind, end_offset); });
  }

 private:
  template <class F>
  bool step(F&& f) {
    if (error_) return false;
    try {
      f();
      return true;
    } catch (ParseError& e) {
      error_.emplace(std::move(e));
      return false;
    }
  }

  TextReader in_;
  std::optional<ParseError> error_;
};

}  // namespace qv::json
