/*
 * Describes to the codec how each JSON head maps onto its struct, which is what lets
 * codec::from_text build one from a request body. The overloads differ only in the type of an
 * unnamed pointer that is never read, so the argument merely selects the description.
 */
#include "core/state/byte_heads.h"

#include "contract/codec/describe.h"

namespace qv::core {

const codec::TypeDesc& qv_describe(const HttpReadHead*) {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid; C++ makes this initialization happen once even when threads race.
  static const auto d = codec::Record<HttpReadHead>("Request")
                            .field<&HttpReadHead::permission>("permission")
                            .field<&HttpReadHead::path>("path")
                            .field<&HttpReadHead::query>("query")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const HttpRequestHead*) {
  // The quoted names are the JSON keys, separate from the members they fill: renaming a member
  // leaves the format alone, changing a string does not.
  static const auto d = codec::Record<HttpRequestHead>("Request")
                            .field<&HttpRequestHead::permission>("permission")
                            .field<&HttpRequestHead::method>("method")
                            .field<&HttpRequestHead::path>("path")
                            .field<&HttpRequestHead::query>("query")
                            .field<&HttpRequestHead::headers>("headers")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeReadHead*) {
  static const auto d = codec::Record<RealtimeReadHead>("ReadBody")
                            .field<&RealtimeReadHead::session>("session")
                            .field<&RealtimeReadHead::after>("after")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeSendHead*) {
  static const auto d = codec::Record<RealtimeSendHead>("SendHeader")
                            .field<&RealtimeSendHead::session>("session")
                            .field<&RealtimeSendHead::kind>("kind")
                            .lenient()
                            .build();
  return d;
}

}  // namespace qv::core
