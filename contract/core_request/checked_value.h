#pragma once
// A nested record of a request held as the JSON value the page sent, once its record's own
// description has read it: the request is refused with that reader's failure text, and the handler
// gets the value unchanged (handlers that pass a body on, or read the record themselves, take it as a
// json::Value).

#include <utility>

#include "contract/codec/describe.h"
#include "platform/json/value.h"

namespace qv::core_request {

template <class T>
class CheckedValue : public json::Value {
 public:
  using json::Value::Value;
  CheckedValue() = default;
  CheckedValue(json::Value v) : json::Value(std::move(v)) {}  // NOLINT: a value of the record's form
};

// Reads the next value whole into `out` after `check` has read it as buffered content into
// `scratch` (so a tag may also be given by its index, as in every buffered request value). On a
// failure of `check` the source fails with its message.
bool read_checked_value(codec::Source& src, json::Value& out, codec::ReadFn check, void* scratch);

}  // namespace qv::core_request

namespace qv::codec {

template <class T>
struct Codec<core_request::CheckedValue<T>> {
  static bool read(Source& src, core_request::CheckedValue<T>& v) {
    T scratch{};
    return core_request::read_checked_value(src, v, &read_thunk<T>, &scratch);
  }
  static void write(Emitter& out, const core_request::CheckedValue<T>& v) {
    Codec<json::Value>::write(out, v);
  }
};

}  // namespace qv::codec
