#pragma once
// Where writers put a record: a stream of JSON events. Backends: JSON text (compact or pretty,
// through the JSON layer's streaming writer) and json::Value.

#include <cstdint>
#include <string_view>

namespace qv::json {
class Value;
}

namespace qv::codec {

class Emitter {
 public:
  virtual ~Emitter() = default;
  virtual void begin_object() = 0;
  virtual void key(std::string_view k) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void null() = 0;
  virtual void boolean(bool b) = 0;
  virtual void u64(std::uint64_t v) = 0;
  virtual void i64(std::int64_t v) = 0;
  virtual void f64(double v) = 0;  // a value that is not finite is written as null
  virtual void string(std::string_view s) = 0;
  virtual void value(const json::Value& v) = 0;
};

}  // namespace qv::codec
