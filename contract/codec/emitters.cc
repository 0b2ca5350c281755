// The emitters: JSON text (compact, pretty, streamed in chunks) and json::Value, and the writers'
// entry points.

#include <cmath>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace qv::codec {

namespace {

using json::Value;

// Keeps no state beyond the writer, which puts its text into the caller's string. Keys and values
// must arrive in a valid JSON order, as nothing is checked here.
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
  // Needs an open object. The key waits in that object's entry until put() uses it; a nested
  // container gets its own entry, so its keys don't overwrite this one.
  void key(std::string_view k) override { stack_.back().key.assign(k); }
  void end_object() override { close(); }
  void begin_array() override { open(Value::array()); }
  void end_array() override { close(); }
  void null() override { put(Value()); }
  void boolean(bool b) override { put(Value(b)); }
  void u64(std::uint64_t v) override { put(Value::from_uint(v)); }
  void i64(std::int64_t v) override { put(Value::from_int(v)); }
  // NaN and the infinities have no JSON form, so they become null, as Emitter requires.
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
    // The container is moved out before its entry is popped, and popped before put(), so that
    // put() sees the parent on top. For {"a":[1]}, closing the array stores [1] under "a" in the
    // object, and closing the object assigns out_.
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    put(std::move(done));
  }
  void put(Value v) {
    // No open container means this is the outermost value; out_ stays untouched until then.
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

// `v` is untyped, so it must point to the type that `fn` expects.
void write_text_with(std::string& out, bool pretty, WriteFn fn, const void* v) {
  TextEmitter e(out, pretty);
  fn(e, v);
}

namespace {
// Text into a buffer handed to a sink whenever it holds a chunk; nothing more is written after the
// sink failed.
class StreamEmitter final : public Emitter {
 public:
  // inner_ writes into buf_, so buf_ must stay declared before it: members are constructed in
  // declaration order.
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
  // Without `all`, text is held until it reaches 8192 bytes: 8191 stay, 8192 go out. One long
  // string can make a chunk larger. Returns false from the first sink failure on.
  bool flush(bool all) {
    if (failed_) {
      // Events return nothing, so the record's writer keeps going after a failure; dropping its
      // text stops the buffer from growing.
      buf_.clear();
      return false;
    }
    if (buf_.empty() || (!all && buf_.size() < 8192)) return true;
    if (!sink_(ctx_, buf_, error_)) {
      failed_ = true;
      // A message set by the sink is kept.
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
  // Sends the remainder below the chunk size, and also reports a failure from an earlier chunk,
  // which the events ignored.
  if (!e.flush(true)) return Err(std::move(error));
  return Ok();
}

void write_value_with(json::Value& out, WriteFn fn, const void* v) {
  ValueEmitter e(out);
  fn(e, v);
}

}  // namespace qv::codec
