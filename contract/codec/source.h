#pragma once
// The pull interface every reader works on. One implementation per source of JSON:
//   Flavor::Value       a parsed json::Value (no positions; objects hold each key once)
//   Flavor::Text        JSON text, read in document order (positions, nesting limit, syntax errors)
//   Flavor::Content     buffered content taken over by the reader (owned)
//   Flavor::ContentRef  buffered content read in place (borrowed; untagged unions)
//   Flavor::Query       a form-encoded query string: an object whose values are all texts
// The engine is the same for all; the few rules that depend on the source ask flavor().
// Per-type hooks (custom readers) receive a Source and use codec::read() and the helpers below.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "contract/codec/content.h"
#include "contract/codec/error.h"

namespace qv::json {
class Value;
}

namespace qv::codec {

enum class Flavor : std::uint8_t { Value, Text, Content, ContentRef, Query };

// What comes next. Invalid: a byte that starts no JSON value; End: the text ended (text only).
enum class Next : std::uint8_t { Null, Bool, U64, I64, F64, String, Seq, Map, Invalid, End };

struct Token {
  Next kind = Next::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view s;  // valid until the next call on the source
};

inline constexpr std::size_t kUnknownLength = static_cast<std::size_t>(-1);

class Source {
 public:
  Source(Flavor flavor, ReadError& error) : flavor_(flavor), error_(&error) {}
  virtual ~Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  Flavor flavor() const { return flavor_; }
  bool from_content() const { return flavor_ == Flavor::Content || flavor_ == Flavor::ContentRef; }

  // The kind of the next value; nothing is consumed (text: skips blanks, looks at one byte, so a
  // number is reported as F64 until scalar() has read it and knows its kind).
  virtual Next peek() = 0;
  // Consumes the next value when it is a scalar and describes it in `t`. For an array or an
  // object only reports Seq/Map and consumes nothing. Fails on malformed text.
  virtual bool scalar(Token& t) = 0;
  // After scalar() gave a String: moves (owned content) or copies it into `out`.
  virtual void take_string(std::string& out) = 0;
  // The next value as a string: 1 read into `out`; 0 it is something else (described in `t`, a
  // scalar consumed as by scalar()); -1 failed.
  virtual int string_or_token(std::string& out, Token& t);

  // Enters the array reported by peek(). `length` is its element count when known.
  virtual bool enter_seq(std::size_t& length) = 0;
  // 1: an element follows (read it next); 0: the array ended and was left; -1: failed.
  virtual int seq_next() = 0;
  // After a record's positional fields, `consumed` elements read: the array must end here.
  virtual bool seq_end_exact(std::size_t consumed) = 0;

  // Enters the object reported by peek().
  virtual bool enter_map(std::size_t& length) = 0;
  // 1: `key` holds the next key (valid until the next call), its value follows;
  // 0: the object ended and was left; -1: failed.
  virtual int map_next(std::string_view& key) = 0;

  // Passes over the next value (lenient records: unknown keys).
  virtual bool skip() = 0;
  // Reads the next value whole into `out`.
  virtual bool buffer(Content& out) = 0;
  // Reads the next value whole as a JSON value.
  virtual bool any_value(json::Value& out) = 0;
  // Tree sources: the next value in place (valid while the source lives), consumed; text: null.
  virtual const Content* take_in_place() { return nullptr; }
  // Tree sources: the next value in place, not consumed; text: null.
  virtual const Content* peek_in_place() { return nullptr; }

  // Text only: the object form of a name-valued enumeration ({"name": null}).
  virtual bool text_enum_open(std::string_view& name);
  virtual bool text_enum_close();
  // Text only: fail with a syntax error about the next byte ("expected value").
  virtual bool fail_at_next(std::string_view message);
  // Text only: passes over blanks (errors raised after a key point past them).
  virtual void settle() {}

  // Records a data error (unless quiet) and returns false. Text sources attach the position of
  // the last byte consumed.
  bool fail(std::string message);
  // Gives an error raised elsewhere (inside buffered content read for this source) this source's
  // position when it has none. Returns false.
  virtual bool locate();

  // Tree sources whose objects are known to hold each key once (a parsed value, and the values
  // read in place from it): a copied value needs no de-duplication.
  bool unique_keys() const { return unique_keys_; }
  void set_unique_keys(bool u) { unique_keys_ = u; }

  // Quiet sources record no messages (the untagged unions' tries).
  bool quiet() const { return quiet_; }
  void set_quiet(bool q) { quiet_ = q; }
  ReadError& error() { return *error_; }
  ReadError* swap_error(ReadError* e) {
    ReadError* old = error_;
    error_ = e;
    return old;
  }

 protected:
  virtual void position(std::uint32_t& line, std::uint32_t& column) const;

 private:
  Flavor flavor_;
  bool quiet_ = false;
  bool unique_keys_ = false;
  ReadError* error_;
};

}  // namespace qv::codec
