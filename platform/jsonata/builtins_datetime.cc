// Built-in functions of date and time: $now, $millis, $fromMillis, $toMillis.
#include <optional>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- date and time

QV_JSONATA_BUILTIN(builtin_now) {
  try {
    // Arguments that are not strings leave these empty, so format_datetime sees them as not given.
    std::optional<std::string_view> pic, tz;
    if (arg(a, 0).is_string()) pic = arg(a, 0).as_string();
    if (arg(a, 1).is_string()) tz = arg(a, 1).as_string();
    return Value(format::format_datetime(static_cast<double>(eval_now_millis(ctx)), pic, tz));
  } catch (const format::FormatError& e) {
    // No return follows in this branch, so format_failure has to leave by throwing; the same holds
    // for the other handlers here.
    format_failure(e);
  }
}

// Reads the clock through the evaluation context, the same source that builtin_now formats.
QV_JSONATA_BUILTIN(builtin_millis) { return Value(static_cast<double>(eval_now_millis(ctx))); }

QV_JSONATA_BUILTIN(builtin_from_millis) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  try {
    // The picture and time zone are arguments 1 and 2 here, one place later than in builtin_now,
    // because the timestamp comes first.
    std::optional<std::string_view> pic, tz;
    if (arg(a, 1).is_string()) pic = arg(a, 1).as_string();
    if (arg(a, 2).is_string()) tz = arg(a, 2).as_string();
    return Value(format::format_datetime(x.as_number(), pic, tz));
  } catch (const format::FormatError& e) {
    format_failure(e);
  }
}

QV_JSONATA_BUILTIN(builtin_to_millis) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  try {
    std::optional<std::string_view> pic;
    if (arg(a, 1).is_string()) pic = arg(a, 1).as_string();
    auto r = format::to_millis(x.as_string(), pic, static_cast<double>(eval_now_millis(ctx)));
    // An empty result from to_millis becomes undefined and is not an error.
    return r ? Value(*r) : Value();
  } catch (const format::FormatError& e) {
    format_failure(e);
  }
}

}  // namespace qv::jsonata::detail
