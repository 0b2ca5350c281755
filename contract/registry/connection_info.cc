/*
 * Gives the codec the JSON form of a connection entry and of its kind, and gives other code the
 * kind's name as text. The entry's `kind` goes through the enumeration's description, so the two
 * places that spell the names must agree.
 */
#include "contract/registry/connection_info.h"

#include "contract/codec/describe.h"

namespace qv::registry {

// Any value but Oauth yields "relay", so a new enumerator needs its own branch. The view points at
// a literal and does not expire.
std::string_view connection_kind_name(ConnectionKind kind) { return kind == ConnectionKind::Oauth ? "oauth" : "relay"; }

const codec::TypeDesc& qv_describe(const ConnectionKind*) {
  // The names stand in the enumerators' order, Relay then Oauth.
  static const auto d = codec::Enumeration<ConnectionKind>("ConnectionKind", {"relay", "oauth"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ConnectionInfo*) {
  using I = ConnectionInfo;
  using codec::FieldOpts;
  using codec::Omit;
  using codec::Presence;
  constexpr FieldOpts kMayBeAbsent{.presence = Presence::Defaulted, .omit = Omit::IfNone};
  // A newer server may add members: the entry still reads.
  static const auto d = codec::Record<I>("ConnectionInfo")
                            .field<&I::name>("name")
                            .field<&I::kind>("kind")
                            .field<&I::base_url>("base_url")
                            .field<&I::writable>("writable")
                            .field<&I::paths>("paths", FieldOpts{.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
                            .field<&I::issuer>("issuer", kMayBeAbsent)
                            .field<&I::scopes>("scopes", kMayBeAbsent)
                            .field<&I::resource>("resource", kMayBeAbsent)
                            .lenient()
                            .build();
  return d;
}

}  // namespace qv::registry
