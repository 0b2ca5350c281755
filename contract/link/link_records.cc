/*
 * Describes the stored link file and the link status to the codec, and builds status values from a
 * link that may be absent. The status is one of five records, told apart in text by a `state`
 * member. The names of the five states appear both in the union's description and in
 * link_state_name, and the two lists have to agree. The builders copy what they need into the
 * status, so it does not depend on the link afterwards.
 */
#include "contract/link/link_records.h"

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"

namespace qv::core {

// No enumerator is named here, so the order of the texts is what ties them to the values of
// LinkMode.
const codec::TypeDesc& qv_describe(const LinkMode*) {
  static const auto d = codec::Enumeration<LinkMode>("LinkMode", {"embedded", "remote"}).build();
  return d;
}

namespace {
// Accepts format 1 alone and fills msg only on refusal: a 2 gives "unsupported format 2, expected
// 1".
bool format_one(const LinkFile& f, std::string& msg) {
  if (f.format == 1) return true;
  msg = "unsupported format " + std::to_string(f.format) + ", expected 1";
  return false;
}
}  // namespace

// revoked and mode may be absent and then take their defaults, while the other five fields are
// required. Undeclared members are skipped, so an addition to the file does not stop it from being
// read, but a changed format number does, through format_one.
const codec::TypeDesc& qv_describe(const LinkFile*) {
  using codec::Presence;
  static const auto d = codec::Record<LinkFile>("LinkFile")
                            .field<&LinkFile::revoked>("revoked", {.presence = Presence::Defaulted})
                            .field<&LinkFile::mode>("mode", {.presence = Presence::Defaulted})
                            .field<&LinkFile::format>("format")
                            .field<&LinkFile::server_url>("server_url")
                            .field<&LinkFile::device_id>("device_id")
                            .field<&LinkFile::device_name>("device_name")
                            .field<&LinkFile::token>("token")
                            .lenient()
                            .check<&format_one>()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const LinkUnlinked*) {
  static const auto d = codec::Record<LinkUnlinked>::variant_of("LinkStatus", "Unlinked").build();
  return d;
}

const codec::TypeDesc& qv_describe(const LinkPairing*) {
  static const auto d = codec::Record<LinkPairing>::variant_of("LinkStatus", "Pairing")
                            .field<&LinkPairing::server_url>("server_url")
                            .field<&LinkPairing::user_code>("user_code")
                            .field<&LinkPairing::expires_at>("expires_at")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const LinkConnected*) {
  static const auto d = codec::Record<LinkConnected>::variant_of("LinkStatus", "Connected")
                            .field<&LinkConnected::mode>("mode")
                            .field<&LinkConnected::server_url>("server_url")
                            .field<&LinkConnected::device_name>("device_name")
                            .build();
  return d;
}

// Has the members of the connected record plus the reason, which link_status_offline may leave
// without a value.
const codec::TypeDesc& qv_describe(const LinkOffline*) {
  static const auto d = codec::Record<LinkOffline>::variant_of("LinkStatus", "Offline")
                            .field<&LinkOffline::mode>("mode")
                            .field<&LinkOffline::server_url>("server_url")
                            .field<&LinkOffline::device_name>("device_name")
                            .field<&LinkOffline::reason>("reason")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const LinkRevoked*) {
  static const auto d = codec::Record<LinkRevoked>::variant_of("LinkStatus", "Revoked")
                            .field<&LinkRevoked::server_url>("server_url")
                            .build();
  return d;
}

// The tag sits among the variant's own members, as in {"state":"revoked","server_url":"u"}, so no
// variant may declare a field called state.
const codec::TypeDesc& qv_describe(const LinkStatus*) {
  static const auto d = codec::Union<LinkStatus>("LinkStatus")
                            .internally_tagged("state")
                            .variant<LinkUnlinked>("unlinked")
                            .variant<LinkPairing>("pairing")
                            .variant<LinkConnected>("connected")
                            .variant<LinkOffline>("offline")
                            .variant<LinkRevoked>("revoked")
                            .build();
  return d;
}

namespace {

// These three stand in for a link that is absent: the mode is then Remote and the texts are empty,
// so a connected or offline status can be built without one.
LinkMode mode_of(const std::optional<LinkFile>& link) { return link ? link->mode : LinkMode::Remote; }
std::string server_of(const std::optional<LinkFile>& link) { return link ? link->server_url : std::string(); }
std::string device_of(const std::optional<LinkFile>& link) { return link ? link->device_name : std::string(); }

}  // namespace

LinkStatus link_status_unlinked() { return LinkUnlinked{}; }

LinkStatus link_status_pairing(std::string_view server_url, std::string_view user_code, std::string_view expires_at) {
  // The values are matched by position and all three are strings, so swapping two of them would
  // still compile.
  return LinkPairing{std::string(server_url), std::string(user_code), std::string(expires_at)};
}

LinkStatus link_status_revoked(std::string_view server_url) {
  return LinkRevoked{std::string(server_url)};
}

LinkStatus link_status_connected(const std::optional<LinkFile>& link) {
  return LinkConnected{mode_of(link), server_of(link), device_of(link)};
}

LinkStatus link_status_offline(const std::optional<LinkFile>& link, const std::optional<CoreError>& reason) {
  // null without a reason: the member is always there
  return LinkOffline{mode_of(link), server_of(link), device_of(link), reason};
}

// The status before any contact with the server, so it is never connected. revoked is tested
// before the offline fallback, since a revoked link is still present and would otherwise be
// reported as merely offline.
LinkStatus link_status_at_start(const std::optional<LinkFile>& link) {
  if (!link) return link_status_unlinked();
  if (link->revoked) return link_status_revoked(link->server_url);
  // No attempt has failed yet, so there is no reason to give.
  return link_status_offline(link, std::nullopt);
}

std::string_view link_state_name(const LinkStatus& status) {
  // Looked up by the position of the held alternative, so the names must follow the order of
  // alternatives in LinkStatus: index 3 gives "offline". A new state needs its name here at the
  // same position. The array is static, so the returned view stays valid after the call.
  static constexpr std::string_view kNames[] = {"unlinked", "pairing", "connected", "offline", "revoked"};
  return kNames[status.index()];
}

}  // namespace qv::core
