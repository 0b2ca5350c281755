// Built-in functions of date and time: $now, $millis, $fromMillis, $toMillis.
#include <optional>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- date and time

QV_JSONATA_BUILTIN(fNow) {
  try {
    std::optional<std::string_view> pic, tz;
    if (arg(a, 0).isString()) pic = arg(a, 0).asString();
    if (arg(a, 1).isString()) tz = arg(a, 1).asString();
    return Value(format::format_datetime(static_cast<double>(evalNowMillis(ctx)), pic, tz));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

QV_JSONATA_BUILTIN(fMillis) { return Value(static_cast<double>(evalNowMillis(ctx))); }

QV_JSONATA_BUILTIN(fFromMillis) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    std::optional<std::string_view> pic, tz;
    if (arg(a, 1).isString()) pic = arg(a, 1).asString();
    if (arg(a, 2).isString()) tz = arg(a, 2).asString();
    return Value(format::format_datetime(x.asNumber(), pic, tz));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

QV_JSONATA_BUILTIN(fToMillis) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    std::optional<std::string_view> pic;
    if (arg(a, 1).isString()) pic = arg(a, 1).asString();
    auto r = format::to_millis(x.asString(), pic, static_cast<double>(evalNowMillis(ctx)));
    return r ? Value(*r) : Value();
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

}  // namespace qv::jsonata::detail
