/*
 * Describes how one stored login is read and written, with the optional fields allowed to be
 * missing on reading.
 */
#include "core/state/login_records.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"

namespace qv::core {

const codec::TypeDesc& qv_describe(const LoginEntry*) {
  using codec::Omit;
  using codec::Presence;
  // With Omit::Never an unset field is written as null instead of being left out, so these members
  // are present in every written entry. The scopes field uses IfNone instead and disappears when
  // unset.
  const codec::FieldOpts null_when_none{.presence = Presence::Defaulted, .omit = Omit::Never};
  static const auto d = codec::Record<LoginEntry>("LoginEntry")
                            .field<&LoginEntry::issuer>("issuer")
                            .field<&LoginEntry::client_id>("client_id", null_when_none)
                            .field<&LoginEntry::redirect_port>("redirect_port", null_when_none)
                            .field<&LoginEntry::scopes>("scopes", {.presence = Presence::Defaulted, .omit = Omit::IfNone})
                            .field<&LoginEntry::access_token>("access_token", null_when_none)
                            .field<&LoginEntry::refresh_token>("refresh_token", null_when_none)
                            .field<&LoginEntry::expires_at>("expires_at", null_when_none)
                            .lenient()
                            .build();
  return d;
}

}  // namespace qv::core
