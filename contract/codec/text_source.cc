// The text source: JSON text read in document order through the JSON layer's pull reader, and its
// entry points.

#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "platform/json/error.h"
#include "platform/json/pull_reader.h"
#include "platform/json/value.h"

namespace qv::codec {

namespace {

// Presents JSON text to the codec as a Source by translating the pull reader's events, numbers and
// errors into the codec's own. After map_next hands out a key, its colon is still unread; colon_
// records that debt and the next call that touches the value settles it. Failures stay in the
// reader, take() copies them into the shared ReadError, and later calls see failed() and give up.
// The entry points build one source per text, read one value and then require finish() to succeed.
ErrorKind kind_of(json::ErrorKind k) {
  switch (k) {
    case json::ErrorKind::Syntax:
      return ErrorKind::Syntax;
    case json::ErrorKind::Eof:
      return ErrorKind::Eof;
    case json::ErrorKind::Data:
      return ErrorKind::Data;
  }
  // Reached only when k holds a value outside the enumerators above, since each of those cases
  // returns.
  return ErrorKind::Syntax;
}

class TextSource final : public Source {
 public:
  TextSource(std::string_view text, ReadError& err) : Source(Flavor::Text, err), in_(text) {}

  // Converts the JSON layer's error (kept by the reader); returns false.
  bool take() {
    // While the source is quiet the ReadError is left untouched; the caller still gets false.
    if (quiet()) return false;
    const json::ParseError& e = in_.error();
    ReadError& out = error();
    out.message = e.message();
    out.kind = kind_of(e.kind());
    out.line = e.line();
    out.column = e.column();
    out.path.clear();
    // The constant false lets callers write `return in_.step() || take();`, which records the
    // error and fails in one expression.
    return false;
  }

  bool colon() {
    if (in_.failed()) return false;
    if (!colon_) return true;
    // Cleared before the attempt, so a missing colon is tried and reported once; after that
    // failed() stops the calls.
    colon_ = false;
    return in_.expect_colon() || take();
  }

  // Leaves the value itself unread but does consume a pending colon, as the value's first
  // character lies behind it.
  Next peek() override {
    if (colon_ && !colon()) return Next::Invalid;  // the error is recorded; scalar() reports it again
    switch (in_.peek_event()) {
      case json::Event::Null:
        return Next::Null;
      case json::Event::True:
      case json::Event::False:
        return Next::Bool;
      case json::Event::Number:
        return Next::F64;  // the kind is known once read
      case json::Event::String:
        return Next::String;
      case json::Event::BeginArray:
        return Next::Seq;
      case json::Event::BeginObject:
        return Next::Map;
      case json::Event::End:
        return Next::End;
      default:
        return Next::Invalid;
    }
  }

  // Scalars are consumed, but for an array or object only the kind is set and the opening bracket
  // stays unread, so enter_seq or enter_map can follow.
  bool scalar(Token& t) override {
    if (!colon()) return false;
    switch (in_.peek_event()) {
      case json::Event::Null:
        if (!in_.read_null()) return take();
        t.kind = Next::Null;
        return true;
      case json::Event::True:
      case json::Event::False:
        if (!in_.read_bool(t.b)) return take();
        t.kind = Next::Bool;
        return true;
      case json::Event::Number: {
        json::Number n;
        if (!in_.read_number(n)) return take();
        switch (n.type) {
          case json::Number::Uint:
            t.kind = Next::U64;
            t.u = n.u;
            break;
          case json::Number::Int:
            t.kind = Next::I64;
            t.i = n.i;
            break;
          case json::Number::Double:
            t.kind = Next::F64;
            t.f = n.d;
            break;
        }
        return true;
      }
      case json::Event::String:
        if (!in_.read_string(t.s)) return take();
        t.kind = Next::String;
        // Kept for take_string(). This is a view, not a copy, so the string must be taken before
        // the characters behind it are gone.
        last_ = t.s;
        return true;
      case json::Event::BeginArray:
        t.kind = Next::Seq;
        return true;
      case json::Event::BeginObject:
        t.kind = Next::Map;
        return true;
      default:
        in_.fail_invalid_type("value");  // "expected value" / "EOF while parsing a value"
        return take();
    }
  }

  void take_string(std::string& out) override { out.assign(last_); }

  // Returns 1 with a string in out, 0 with some other value described in t, and -1 on failure. A
  // string goes straight to out and leaves t and last_ unchanged.
  int string_or_token(std::string& out, Token& t) override {
    if (!colon()) return -1;
    if (in_.peek() == '"') {
      std::string_view s;
      if (!in_.read_string(s)) {
        take();
        return -1;
      }
      out.assign(s);
      return 1;
    }
    return scalar(t) ? 0 : -1;
  }

  bool enter_seq(std::size_t& length) override {
    if (!colon()) return false;
    // Text read front to back does not tell the number of elements before the closing bracket.
    length = kUnknownLength;
    return in_.begin_array() || take();
  }

  int seq_next() override {
    if (in_.failed()) return -1;
    int more = in_.next_element();
    if (more < 0) take();
    return more;
  }

  // The expected count is ignored; the reader itself checks that the array ends here.
  bool seq_end_exact(std::size_t) override {
    if (in_.failed()) return false;
    return in_.end_array_exact() || take();
  }

  bool enter_map(std::size_t& length) override {
    if (!colon()) return false;
    length = kUnknownLength;
    return in_.begin_object() || take();
  }

  int map_next(std::string_view& key) override {
    if (in_.failed()) return -1;
    if (colon_) {
      // The previous key's value was never read (cannot happen in the engine); pass over it.
      if (!skip()) return -1;
    }
    int more = in_.next_key(key);
    if (more > 0) {
      // The reader now stands between key and value, so the colon is owed by whichever call reads
      // the value.
      colon_ = true;
    } else if (more < 0) {
      take();
      // The failure came before a key was known, so the path gets an Unknown segment. It must
      // follow take(), which clears the path.
      if (!quiet()) error().path.insert(error().path.begin(), PathSegment{PathSegment::Kind::Unknown, {}, 0});
    }
    return more;
  }

  bool skip() override {
    if (!colon()) return false;
    return in_.skip_value_within_depth() || take();
  }

  bool buffer(Content& out) override {
    if (!colon()) return false;
    // KeepAll retains repeated keys: {"a":1,"a":2} keeps both entries, whereas any_value() below
    // keeps just the 2.
    return in_.read_value(out, json::Duplicates::KeepAll) || take();
  }

  bool any_value(json::Value& out) override {
    if (!colon()) return false;
    return in_.read_value(out, json::Duplicates::LastWins) || take();
  }

  bool text_enum_open(std::string_view& name) override {
    if (!colon()) return false;
    if (!in_.begin_object()) return take();
    // The first character is checked by hand because next_key() would take '}' as a normal end,
    // while an enum object needs one key. Faults are placed one past the offending character, and
    // end of input at the offset itself.
    int c = in_.peek();
    if (c == -1) in_.fail_at(json::msg::kEofObject, json::ErrorKind::Eof, in_.offset());
    else if (c == '}') in_.fail_at(json::msg::kExpectedValue, json::ErrorKind::Syntax, in_.offset() + 1);
    else if (c != '"') in_.fail_at(json::msg::kKeyMustBeString, json::ErrorKind::Syntax, in_.offset() + 1);
    else if (in_.next_key(name) >= 0) {
      colon_ = true;
      return true;
    }
    return take();
  }

  bool text_enum_close() override {
    if (in_.failed()) return false;
    // Anything but '}' is refused, including a comma, so the object holds exactly one entry.
    int c = in_.peek();
    if (c == -1) in_.fail_at(json::msg::kEofObject, json::ErrorKind::Eof, in_.offset());
    else if (c != '}') in_.fail_at(json::msg::kExpectedValue, json::ErrorKind::Syntax, in_.offset() + 1);
    else {
      std::string_view ignored;
      if (in_.next_key(ignored) >= 0) return true;  // consumes the '}' and gives the depth back
    }
    return take();
  }

  bool fail_at_next(std::string_view message) override {
    if (!colon()) return false;
    int c = in_.peek();
    // At the end of the text the given message gives way to the end-of-input error.
    if (c == -1) in_.fail_at(json::msg::kEofValue, json::ErrorKind::Eof, in_.offset());
    else in_.fail_at(message, json::ErrorKind::Syntax, in_.offset() + 1);
    return take();
  }

  void settle() override { in_.skip_blanks(); }

  bool locate() override {
    if (quiet()) return false;
    ReadError& e = error();
    if (e.line == 0) in_.position_of(in_.offset(), e.line, e.column);
    return false;
  }

  bool finish() { return in_.finish() || take(); }

  std::string_view last_;

 protected:
  void position(std::uint32_t& line, std::uint32_t& column) const override {
    in_.position_of(in_.offset(), line, column);
  }

 private:
  json::PullReader in_;
  bool colon_ = false;
};

}  // namespace

ReadResult read_text_with(std::string_view text, ReadFn fn, void* out) {
  ReadError err;
  TextSource src(text, err);
  // out is untyped, so it must point to the type fn was made for. On failure, locate() has to run
  // before err is moved out, because src writes to err by reference.
  if (!fn(src, out)) {
    src.locate();
    return Err(std::move(err));
  }
  if (!src.finish()) {
    err.path.clear();
    return Err(std::move(err));
  }
  return Ok();
}

Result<Content, ReadError> content_from_text(std::string_view text) {
  ReadError err;
  TextSource src(text, err);
  Content out;
  // finish() runs only if a value was read. Errors here arrive through take() with line and
  // column, so no locate() call is needed.
  if (!src.buffer(out) || !src.finish()) return Err(std::move(err));
  return out;
}

}  // namespace qv::codec
