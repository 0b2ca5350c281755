// The sources of JSON (a parsed value, buffered content, JSON text), the emitters, and the
// entry points.

#include <cmath>
#include <unordered_map>

#include "contract/codec/codec.h"
#include "platform/json/error.h"
#include "platform/json/pull_reader.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace qv::codec {

namespace {

using json::Value;

// Feeds typed readers from several forms of JSON and writes typed values back out through
// emitters. Parsed values, buffered content and decoded queries are walked as trees, by pointer
// and with an explicit stack of open containers, while text is pulled on demand from a reader that
// keeps its own error. Both sources follow one protocol: look at the next value, consume or enter
// it, then step until the container ends. The read_*_with functions build a source, run the
// callback on it and turn a false return into the recorded error. Readers of nested content write
// into the outer source's error object.
void token_of(const Value& v, Token& t) {
  switch (v.kind()) {
    case json::Kind::Null:
      t.kind = Next::Null;
      break;
    case json::Kind::Bool:
      t.kind = Next::Bool;
      t.b = v.as_bool();
      break;
    case json::Kind::Uint:
      t.kind = Next::U64;
      t.u = v.as_uint();
      break;
    case json::Kind::Int:
      t.kind = Next::I64;
      t.i = v.as_int();
      break;
    case json::Kind::Double:
      t.kind = Next::F64;
      t.f = v.as_double();
      break;
    case json::Kind::String:
      t.kind = Next::String;
      t.s = v.as_string();
      break;
    case json::Kind::Array:
      t.kind = Next::Seq;
      break;
    case json::Kind::Object:
      t.kind = Next::Map;
      break;
  }
}

// Same mapping as token_of() without reading the payload. The two switches have to agree, or a
// tree's peek() would announce a kind that scalar() then contradicts.
Next next_of(const Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
      return Next::Null;
    case json::Kind::Bool:
      return Next::Bool;
    case json::Kind::Uint:
      return Next::U64;
    case json::Kind::Int:
      return Next::I64;
    case json::Kind::Double:
      return Next::F64;
    case json::Kind::String:
      return Next::String;
    case json::Kind::Array:
      return Next::Seq;
    case json::Kind::Object:
      return Next::Map;
  }
  return Next::Null;
}

// A copy of `v` whose objects hold each key once: the first position, the last value.
Value dedup(const Value& v) {
  if (v.is_array()) {
    Value out = Value::array();
    out.reserve(v.size());
    for (const auto& e : v.items()) out.push_back(dedup(e));
    return out;
  }
  if (!v.is_object()) return v;
  Value out = Value::object();
  auto members = v.members();
  out.reserve(members.size());
  // Up to eight members, set() on the growing output overwrites an earlier entry with the same
  // key, which gives the first position and the last value without building an index.
  if (members.size() <= 8) {
    for (const auto& m : members) out.set(m.key(), dedup(m.value));
    return out;
  }
  std::unordered_map<std::string_view, std::size_t> at;
  std::vector<std::size_t> order;
  std::vector<const Value*> last;
  for (const auto& m : members) {
    // The index is the order of first appearance: for keys that start a, b, a the map gives a 0
    // and b 1, and the third member only redirects last[0] to its own value. Values replaced this
    // way are not copied, since dedup() runs on the survivors after the loop.
    auto [it, fresh] = at.try_emplace(m.key(), order.size());
    if (fresh) {
      order.push_back(order.size());
      last.push_back(&m.value);
    } else {
      last[it->second] = &m.value;
    }
  }
  std::vector<std::string_view> keys(last.size());
  for (const auto& [k, i] : at) keys[i] = k;
  for (std::size_t i = 0; i < last.size(); ++i) out.append_member(keys[i], dedup(*last[i]));
  return out;
}

// A parsed value or buffered content, walked in place. A view hides the tag of an internally tagged
// union at the root: the member `hidden_key` of a root object, or the first element of a root array,
// so that the variant reads the union's own value as if it had been buffered without its tag.
class TreeSource final : public Source {
 public:
  TreeSource(Flavor flavor, const Value& root, ReadError& err) : Source(flavor, err), next_(&root) {}
  // The key is held as a view and the root as a pointer, so both must outlive the source. For an
  // array root the key plays no part: the first element is dropped whatever it holds.
  TreeSource(Flavor flavor, const Value& root, std::string_view hidden_key, ReadError& err)
      : Source(flavor, err), next_(&root), view_root_(&root), hidden_key_(hidden_key) {}

  Next peek() override { return next_ ? next_of(*next_) : Next::End; }

  bool scalar(Token& t) override {
    if (!next_) return fail("value is missing");
    token_of(*next_, t);
    if (t.kind == Next::String) last_ = t.s;
    if (t.kind != Next::Seq && t.kind != Next::Map) next_ = nullptr;
    return true;
  }

  void take_string(std::string& out) override { out.assign(last_); }

  bool enter_seq(std::size_t& length) override {
    if (!next_ || !next_->is_array()) return fail("value is missing");
    const bool view = entering_view();
    auto items = next_->items();
    // A view starts at index 1 to step over the tag. With a root of ["x", 5, 6] the frame has
    // count 3 and index 1, the reported length is 2, and seq_next() yields 5 and 6.
    frames_.push_back({next_, items.data(), nullptr, items.size(), view ? std::size_t{1} : std::size_t{0}, view});
    length = items.size() - (view ? 1 : 0);
    next_ = nullptr;
    return true;
  }

  int seq_next() override {
    if (frames_.empty()) [[unlikely]] return no_container();
    Frame& f = frames_.back();
    if (f.index < f.count) {
      next_ = &f.items[f.index++];
      return 1;
    }
    frames_.pop_back();
    return 0;
  }

  bool seq_end_exact(std::size_t consumed) override {
    if (frames_.empty()) return fail("value is missing");
    Frame& f = frames_.back();
    std::size_t total = f.count;
    // The index counts a view's tag but the reported length must not. With a tag and three
    // elements, of which two were read, index is 3 and count 4: the call fails and reports length
    // 3. Only a fully read array pops its frame.
    if (f.index < total) {
      if (f.view) --total;  // the hidden tag is not an element
      if (flavor() == Flavor::Value) return fail_invalid_length(*this, total, "fewer elements in array");
      return fail_invalid_length(*this, total,
                                 consumed == 1 ? std::string("1 element in sequence")
                                               : std::to_string(consumed) + " elements in sequence");
    }
    frames_.pop_back();
    return true;
  }

  bool enter_map(std::size_t& length) override {
    if (!next_ || !next_->is_object()) return fail("value is missing");
    const bool view = entering_view();
    auto members = next_->members();
    frames_.push_back({next_, nullptr, members.data(), members.size(), 0, view});
    length = members.size() - (view ? 1 : 0);  // a view's root holds its tag once
    next_ = nullptr;
    return true;
  }

  int map_next(std::string_view& key) override {
    if (frames_.empty()) [[unlikely]] return no_container();
    Frame& f = frames_.back();
    while (f.index < f.count) {
      const auto& m = f.members[f.index++];
      // Passing over the tag here rather than on entry lets it stand at any position among the
      // members.
      if (f.view && m.key() == hidden_key_) continue;
      key = m.key();
      next_ = &m.value;
      return 1;
    }
    frames_.pop_back();
    return 0;
  }

  bool skip() override {
    next_ = nullptr;
    return true;
  }

  const Content* take_in_place() override {
    // Must come before next_ is read: settling may redirect next_ to the tagless copy, and the
    // original pointer would expose the tag.
    settle_view();
    const Value* v = next_;
    next_ = nullptr;
    return v;
  }

  const Content* peek_in_place() override {
    settle_view();
    return next_;
  }

  bool buffer(Content& out) override {
    if (!next_) return fail("value is missing");
    settle_view();
    out = *next_;
    next_ = nullptr;
    return true;
  }

  bool any_value(json::Value& out) override {
    if (!next_) return fail("value is missing");
    settle_view();
    if (flavor() == Flavor::Value || unique_keys()) out = *next_;
    else out = dedup(*next_);
    next_ = nullptr;
    return true;
  }

 private:
  struct Frame {  // no initializers: the local frames are not filled in until they are pushed
    const Value* container;
    const Value* items;            // an array's elements
    const json::Member* members;   // an object's members
    std::size_t count;
    std::size_t index;
    bool view;  // the root of a view: its tag is passed over
  };

  // The open containers; the first levels are kept in place, since a source is made for every
  // variant read and every untagged try and most of them stay shallow.
  class Frames {
   public:
    bool empty() const { return size_ == 0; }
    // Depths 1 to 8 live in local_; at depth 9 the frame is more_[9 - 8 - 1], its first entry.
    // Callers check empty() first, as depth 0 would index before the array. A reference into more_
    // does not survive a push_back() that makes it grow.
    Frame& back() { return size_ <= kLocal ? local_[size_ - 1] : more_[size_ - kLocal - 1]; }
    void push_back(const Frame& f) {
      if (size_ < kLocal) local_[size_] = f;
      else more_.push_back(f);
      ++size_;
    }
    void pop_back() {
      if (size_ > kLocal) more_.pop_back();
      --size_;
    }

   private:
    static constexpr std::size_t kLocal = 8;
    Frame local_[kLocal];
    std::vector<Frame> more_;
    std::size_t size_ = 0;
  };

  // The next element or key asked for outside any container (kept out of the stepping functions).
  [[gnu::noinline, gnu::cold]] int no_container() {
    fail("value is missing");
    return -1;
  }

  // Whether the container being entered is the root of a view (once).
  bool entering_view() {
    if (next_ != view_root_ || view_root_ == nullptr) return false;
    view_root_ = nullptr;
    return true;
  }

  // The root of a view taken whole: a copy without the tag stands in for it.
  void settle_view() {
    if (next_ != nullptr && next_ == view_root_) settle_view_root();
  }

  // The root of a view is about to be read whole: a copy without its hidden tag takes its place.
  [[gnu::noinline]] void settle_view_root() {
    // Clearing the root first means the copy is made at most once, so settled_ is not reassigned
    // and pointers handed out by take_in_place() stay valid while the source lives. The root has
    // to contain its tag, since both reservations subtract one from its size.
    view_root_ = nullptr;
    if (next_->is_array()) {
      settled_ = Value::array();
      auto items = next_->items();
      settled_.reserve(items.size() - 1);
      for (std::size_t i = 1; i < items.size(); ++i) settled_.push_back(items[i]);
    } else {
      settled_ = Value::object();
      settled_.reserve(next_->size() - 1);
      for (const auto& m : next_->members()) {
        if (m.key() != hidden_key_) settled_.append_member(m.key(), m.value);
      }
    }
    next_ = &settled_;
  }

  // Null means no value is pending: it was consumed, or a container was entered and seq_next() or
  // map_next() has not yet picked the next one.
  const Value* next_;
  Frames frames_;
  std::string_view last_;
  const Value* view_root_ = nullptr;
  std::string_view hidden_key_;
  Value settled_;
};

}  // namespace

// ---- JSON text ----------------------------------------------------------------------------

namespace {

ErrorKind kind_of(json::ErrorKind k) {
  switch (k) {
    case json::ErrorKind::Syntax:
      return ErrorKind::Syntax;
    case json::ErrorKind::Eof:
      return ErrorKind::Eof;
    case json::ErrorKind::Data:
      return ErrorKind::Data;
  }
  return ErrorKind::Syntax;
}

class TextSource final : public Source {
 public:
  TextSource(std::string_view text, ReadError& err) : Source(Flavor::Text, err), in_(text) {}

  // Converts the JSON layer's error (kept by the reader); returns false.
  bool take() {
    // A quiet try skips the copying of the message. The reader still remembers that it failed, so
    // the in_.failed() checks stop later calls although nothing was recorded.
    if (quiet()) return false;
    const json::ReadError& e = in_.error();
    ReadError& out = error();
    out.message = e.message();
    out.kind = kind_of(e.kind());
    out.line = e.line();
    out.column = e.column();
    out.path.clear();
    return false;
  }

  bool colon() {
    // A reader that has failed is not asked again, which keeps the first error. After map_next()
    // returns a key its ':' stays unread, and whichever call reads the value gets it consumed here
    // first.
    if (in_.failed()) return false;
    if (!colon_) return true;
    colon_ = false;
    return in_.expect_colon() || take();
  }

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

  int string_or_token(std::string& out, Token& t) override {
    if (!colon()) return -1;
    // Shortcut for the expected case: the string goes straight into out without touching t or
    // last_, so take_string() must not be called after a result of 1.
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
    length = kUnknownLength;
    return in_.begin_array() || take();
  }

  int seq_next() override {
    if (in_.failed()) return -1;
    int more = in_.next_element();
    if (more < 0) take();
    return more;
  }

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
      colon_ = true;
    } else if (more < 0) {
      take();
      // The key itself could not be read, so a segment of unknown kind stands for it. take() has
      // just cleared the path, so this is its sole entry for now.
      if (!quiet()) error().path.insert(error().path.begin(), PathSegment{PathSegment::Kind::Unknown, {}, 0});
    }
    return more;
  }

  bool skip() override {
    if (!colon()) return false;
    return in_.skip_value() || take();
  }

  bool buffer(Content& out) override {
    if (!colon()) return false;
    // Repeated keys are kept here and merged by any_value(), the same split the tree source makes
    // between its two methods.
    return in_.read_value(out, json::Duplicates::KeepAll) || take();
  }

  bool any_value(json::Value& out) override {
    if (!colon()) return false;
    return in_.read_value(out, json::Duplicates::LastWins) || take();
  }

  bool text_enum_open(std::string_view& name) override {
    if (!colon()) return false;
    if (!in_.begin_object()) return take();
    // Checked by hand so that each mistake gets its own message: the end of the text, an empty
    // object, or a key that is not a string. Errors about an unread byte use offset() + 1 to point
    // at that byte, while the end of the text uses offset().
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
    // Anything but '}' fails, so the object holds exactly one member: in {"a": null, "b": 1} the
    // comma after null is refused.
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

// ---- emitters -----------------------------------------------------------------------------

class TextEmitter final : public Emitter {
 public:
  TextEmitter(std::string& out, bool pretty) : w_(out, pretty ? json::Style::Pretty : json::Style::Compact) {}
  void begin_object() override { w_.begin_object(); }
  void key(std::string_view k) override { w_.key(k); }
  void end_object() override { w_.end_object(); }
  void begin_array() override { w_.begin_array(); }
  void end_array() override { w_.end_array(); }
  void null() override { w_.null(); }
  void boolean(bool b) override { w_.boolean(b); }
  void u64(std::uint64_t v) override { w_.uint(v); }
  void i64(std::int64_t v) override { w_.integer(v); }
  void f64(double v) override { w_.number(v); }
  void string(std::string_view s) override { w_.string(s); }
  void value(const json::Value& v) override { w_.value(v); }

 private:
  json::Writer w_;
};

// Builds a json::Value; containers are assembled when they close.
class ValueEmitter final : public Emitter {
 public:
  explicit ValueEmitter(Value& out) : out_(out) {}
  void begin_object() override { open(Value::object()); }
  void key(std::string_view k) override { stack_.back().key.assign(k); }
  void end_object() override { close(); }
  void begin_array() override { open(Value::array()); }
  void end_array() override { close(); }
  void null() override { put(Value()); }
  void boolean(bool b) override { put(Value(b)); }
  void u64(std::uint64_t v) override { put(Value::from_uint(v)); }
  void i64(std::int64_t v) override { put(Value::from_int(v)); }
  // JSON has no notation for NaN or infinity, so they become null.
  void f64(double v) override { put(std::isfinite(v) ? Value(v) : Value()); }
  void string(std::string_view s) override { put(Value(s)); }
  void value(const json::Value& v) override { put(v); }

 private:
  struct Open {
    Value container;
    std::string key;
  };
  void open(Value c) { stack_.push_back({std::move(c), {}}); }
  void close() {
    // Taken off the stack before put(), so that the finished container lands in its parent, or in
    // out_ when it was the outermost.
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    put(std::move(done));
  }
  void put(Value v) {
    // With no container open the value is the whole result. For [1] the array is pushed, 1 is
    // appended to it, and end_array() comes back here with an empty stack to assign out_. Until
    // then out_ is untouched.
    if (stack_.empty()) {
      out_ = std::move(v);
      return;
    }
    Open& top = stack_.back();
    if (top.container.is_object()) top.container.set(top.key, std::move(v));
    else top.container.push_back(std::move(v));
  }
  Value& out_;
  std::vector<Open> stack_;
};

}  // namespace

// ---- entry points -------------------------------------------------------------------------

ReadResult read_value_with(const json::Value& v, ReadFn fn, void* out) {
  ReadError err;
  TreeSource src(Flavor::Value, v, err);
  src.set_unique_keys(true);
  if (!fn(src, out)) return Err(std::move(err));
  return Ok();
}

ReadResult read_content_with(const Content& c, ReadFn fn, void* out) {
  ReadError err;
  TreeSource src(Flavor::ContentRef, c, err);
  if (!fn(src, out)) return Err(std::move(err));
  return Ok();
}

ReadResult read_content_owned_with(Content&& c, ReadFn fn, void* out) {
  ReadError err;
  Content held(std::move(c));
  TreeSource src(Flavor::Content, held, err);
  if (!fn(src, out)) return Err(std::move(err));
  return Ok();
}

ReadResult read_text_with(std::string_view text, ReadFn fn, void* out) {
  ReadError err;
  TextSource src(text, err);
  if (!fn(src, out)) {
    src.locate();
    return Err(std::move(err));
  }
  // By now the callback has succeeded and may have filled out, yet the rest of the text can still
  // turn the result into an error. That error concerns the text as a whole, so it carries no path.
  if (!src.finish()) {
    err.path.clear();
    return Err(std::move(err));
  }
  return Ok();
}

// A value held whole has no path of its own: from text, its failures take the path of the place
// where the text reader held it (the caller's segments), not the segments inside it.
static bool held_failed(Source& src) {
  if (src.flavor() == Flavor::Text && !src.quiet()) src.error().path.clear();
  return false;
}

bool read_content_ref(Source& src, const Content& c, ReadFn read, void* obj) {
  // The inner source writes into the same error object, so a failure needs no copying. Its
  // unique_keys() stays false because c may hold repeated keys, which any_value() then merges.
  TreeSource inner(Flavor::ContentRef, c, src.error());
  inner.set_quiet(src.quiet());
  return read(inner, obj) || held_failed(src);
}

bool read_content_in_place(Source& src, const Content& c, ReadFn read, void* obj) {
  TreeSource inner(Flavor::ContentRef, c, src.error());
  inner.set_quiet(src.quiet());
  // Here c is part of what src itself reads, so what is known about the keys of src holds for c
  // too.
  inner.set_unique_keys(src.unique_keys());
  return read(inner, obj) || held_failed(src);
}

bool read_content_owned(Source& src, Content&& c, ReadFn read, void* obj) {
  Content held(std::move(c));
  TreeSource inner(Flavor::Content, held, src.error());
  inner.set_quiet(src.quiet());
  return read(inner, obj) || held_failed(src);
}

bool read_content_without_tag(Source& src, const Content& whole, std::string_view tag_key, ReadFn read, void* obj) {
  // Nothing is moved out of whole despite the Content flavor, since the source reads through const
  // pointers. held_failed() is not called, so path segments recorded inside are kept.
  TreeSource inner(Flavor::Content, whole, tag_key, src.error());
  inner.set_quiet(src.quiet());
  inner.set_unique_keys(src.unique_keys());
  return read(inner, obj);
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" as a blank, %XX decoded (a malformed escape stays as written), then invalid UTF-8 replaced.
std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Only the raw character means a blank. Decoded bytes are not looked at again, so a%2Bb+c
    // becomes "a+b c".
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      // %41 gives 4 * 16 + 1 = 65, the letter A. Both digits must lie inside the input, so %4 at
      // the very end stays as written.
      bytes += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Replace each maximal invalid UTF-8 subpart with U+FFFD.
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  // A second pass is needed because one character may be spread over several escapes: %C3%A9
  // yields two bytes that are valid only together.
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    // Bounds of the second byte, which the lead bytes E0, ED, F0 and F4 narrow to shut out
    // overlong forms, surrogates and code points above U+10FFFF. Later bytes use the full 80 to
    // BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j < len && i + j < n; ++j) {
      unsigned char c = p[i + j];
      unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (c < l || c > h) break;
    }
    // Bytes E2 82 41 stop at j = 2: one replacement covers the first two, and 41 is read afresh as
    // the letter A. A sequence cut off by the end of the input also leaves j below len.
    if (j == len) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += j;
    }
  }
  return out;
}
}  // namespace

ReadResult read_query_with(std::string_view query, ReadFn fn, void* out) {
  Value pairs = Value::object();
  std::size_t start = 0;
  // Empty pieces are dropped, and a piece without '=' gets an empty text: a=1&&b=2=3&c gives a
  // "1", b "2=3" and c "". At the last piece amp is size(), so start becomes size() + 1 and the
  // loop ends.
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      std::string_view name = eq == std::string_view::npos ? piece : piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      // Splitting comes before decoding, so an escaped %26 or %3D stays inside its name or value.
      pairs.append_member(form_decode(name), Value(form_decode(value)));
    }
    start = amp + 1;
  }
  ReadError err;
  TreeSource src(Flavor::Query, pairs, err);
  if (!fn(src, out)) return Err(std::move(err));
  return Ok();
}

bool try_read_content_with(const Content& c, ReadFn fn, void* out) {
  ReadError unused;
  TreeSource src(Flavor::ContentRef, c, unused);
  // With this set, fail() records nothing; the error object is there because a source needs one to
  // point at, and the boolean is the whole answer.
  src.set_quiet(true);
  return fn(src, out);
}

void write_text_with(std::string& out, bool pretty, WriteFn fn, const void* v) {
  TextEmitter e(out, pretty);
  fn(e, v);
}

namespace {
// Text into a buffer handed to a sink whenever it holds a chunk; nothing more is written after the
// sink failed.
class StreamEmitter final : public Emitter {
 public:
  // inner_ writes into buf_, which is declared before it and so already exists when inner_ is
  // constructed; keep that order of the fields.
  StreamEmitter(SinkFn sink, void* ctx, std::string& error) : inner_(buf_, false), sink_(sink), ctx_(ctx), error_(error) {}
  void begin_object() override { inner_.begin_object(), flush(false); }
  void key(std::string_view k) override { inner_.key(k), flush(false); }
  void end_object() override { inner_.end_object(), flush(false); }
  void begin_array() override { inner_.begin_array(), flush(false); }
  void end_array() override { inner_.end_array(), flush(false); }
  void null() override { inner_.null(), flush(false); }
  void boolean(bool b) override { inner_.boolean(b), flush(false); }
  void u64(std::uint64_t v) override { inner_.u64(v), flush(false); }
  void i64(std::int64_t v) override { inner_.i64(v), flush(false); }
  void f64(double v) override { inner_.f64(v), flush(false); }
  void string(std::string_view s) override { inner_.string(s), flush(false); }
  void value(const json::Value& v) override { inner_.value(v), flush(false); }
  bool flush(bool all) {
    // The emitting methods return nothing, so the callback runs on after a failure; its output is
    // discarded here to keep the buffer from growing.
    if (failed_) {
      buf_.clear();
      return false;
    }
    // The size is tested after each event, so one long string or whole value can make a chunk far
    // larger than 8192 bytes.
    if (buf_.empty() || (!all && buf_.size() < 8192)) return true;
    if (!sink_(ctx_, buf_, error_)) {
      failed_ = true;
      if (error_.empty()) error_ = "failed to write whole buffer";
    }
    buf_.clear();
    return !failed_;
  }

 private:
  std::string buf_;
  TextEmitter inner_;
  SinkFn sink_;
  void* ctx_;
  std::string& error_;
  bool failed_ = false;
};
}  // namespace

Result<void, std::string> write_stream_with(WriteFn fn, const void* v, SinkFn sink, void* ctx) {
  std::string error;
  StreamEmitter e(sink, ctx, error);
  fn(e, v);
  // A remainder below the threshold goes out only through this call, which also reports a failure
  // from an earlier chunk.
  if (!e.flush(true)) return Err(std::move(error));
  return Ok();
}

void write_value_with(json::Value& out, WriteFn fn, const void* v) {
  ValueEmitter e(out);
  fn(e, v);
}

Result<Content, ReadError> content_from_text(std::string_view text) {
  ReadError err;
  TextSource src(text, err);
  Content out;
  if (!src.buffer(out) || !src.finish()) return Err(std::move(err));
  return out;
}

Content content_from_value(const json::Value& v) { return v; }

}  // namespace qv::codec
