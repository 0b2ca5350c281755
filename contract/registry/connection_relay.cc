/*
 * Describes both directions of the relay route to the codec: the request a device sends and the
 * reply it gets, with the accepted body format and the rate limit hint nested in them. The request
 * is strict, so a new member needs a server that declares it, while the reply and its hint pass
 * over undeclared members.
 */
#include "contract/registry/connection_relay.h"

#include "contract/codec/field_opts.h"

namespace qv::registry {

using codec::opts::kTrailing;

const codec::TypeDesc& qv_describe(const ConnectionAccept*) {
  // The names stand in the enumerators' order: Json, Text, Bytes.
  static const auto d = codec::Enumeration<ConnectionAccept>("SourceFormat", {"json", "text", "bytes"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ConnectionRequest*) {
  using R = ConnectionRequest;
  using codec::Omit;
  using codec::Presence;
  static const auto d = codec::Record<R>("ConnectionRequest")
                            .field<&R::app_id>("app_id")
                            .field<&R::method>("method")
                            .field<&R::path>("path")
                            .field<&R::query>("query", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
                            .field<&R::body>("body", kTrailing)
                            .field<&R::accept>("accept")
                            .build();
  return d;
}

// The name given here, not the C++ type's, is the one the codec knows; record names appear in read
// errors, so changing it changes their text.
const codec::TypeDesc& qv_describe(const ConnectionRateLimit*) {
  // Without a usable wait the hint is the empty object (or the empty array).
  static const auto d = codec::Record<ConnectionRateLimit>("RateLimitHint")
                            .field<&ConnectionRateLimit::retry_after_secs>("retry_after_secs", kTrailing)
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ConnectionReply*) {
  using R = ConnectionReply;
  // The three body members are declared independently, so this description does not tie them
  // together: whoever fills a reply sets exactly one.
  static const auto d = codec::Record<R>("ConnectionReply")
                            .field<&R::status>("status")
                            .field<&R::rate_limit>("rate_limit", kTrailing)
                            .field<&R::mime>("mime")
                            .field<&R::json>("json", kTrailing)
                            .field<&R::text>("text", kTrailing)
                            .field<&R::data_base64>("data_base64", kTrailing)
                            .lenient()
                            .build();
  return d;
}

}  // namespace qv::registry
