#pragma once
// The link the core holds: which server it talks to and how this device is known there (stored as
// "link.json", core/state_files/link_file.h), and the link status the snapshot shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "contract/codec/describe.h"
#include "contract/error/core_error.h"
#include "platform/json/value.h"

namespace qv::core {

enum class LinkMode : std::uint8_t { Embedded, Remote };
const codec::TypeDesc& qv_describe(const LinkMode*);

struct LinkFile {
  bool revoked = false;
  LinkMode mode = LinkMode::Remote;
  std::uint32_t format = 1;
  std::string server_url;
  std::string device_id;
  std::string device_name;
  std::string token;  // plain in memory
  friend bool operator==(const LinkFile&, const LinkFile&) = default;
};
const codec::TypeDesc& qv_describe(const LinkFile*);

// The link status, one record per state (see below).
struct LinkUnlinked {
  friend bool operator==(const LinkUnlinked&, const LinkUnlinked&) = default;
};
struct LinkPairing {
  std::string server_url;
  std::string user_code;
  std::string expires_at;
  friend bool operator==(const LinkPairing&, const LinkPairing&) = default;
};
struct LinkConnected {
  LinkMode mode = LinkMode::Remote;
  std::string server_url;
  std::string device_name;
  friend bool operator==(const LinkConnected&, const LinkConnected&) = default;
};
struct LinkOffline {
  LinkMode mode = LinkMode::Remote;
  std::string server_url;
  std::string device_name;
  std::optional<CoreError> reason;
  friend bool operator==(const LinkOffline&, const LinkOffline&) = default;
};
struct LinkRevoked {
  std::string server_url;
  friend bool operator==(const LinkRevoked&, const LinkRevoked&) = default;
};
using LinkStatus = std::variant<LinkUnlinked, LinkPairing, LinkConnected, LinkOffline, LinkRevoked>;
const codec::TypeDesc& qv_describe(const LinkUnlinked*);
const codec::TypeDesc& qv_describe(const LinkPairing*);
const codec::TypeDesc& qv_describe(const LinkConnected*);
const codec::TypeDesc& qv_describe(const LinkOffline*);
const codec::TypeDesc& qv_describe(const LinkRevoked*);
const codec::TypeDesc& qv_describe(const LinkStatus*);

// The link status the page reads, tagged by "state" (written first):
//   "unlinked" {}                     "pairing" {server_url, user_code, expires_at}
//   "connected" {mode, server_url, device_name}
//   "offline" {mode, server_url, device_name, reason (CoreError or null)}
//   "revoked" {server_url}
// Without a link file the texts are empty and the mode is "remote".
// The name of the status's state, as "state" writes it.
std::string_view link_state_name(const LinkStatus& status);
LinkStatus link_status_unlinked();
LinkStatus link_status_pairing(std::string_view server_url, std::string_view user_code, std::string_view expires_at);
LinkStatus link_status_revoked(std::string_view server_url);
LinkStatus link_status_connected(const std::optional<LinkFile>& link);
LinkStatus link_status_offline(const std::optional<LinkFile>& link, const std::optional<CoreError>& reason);

// The link status that a link file gives at start: none → "unlinked"; revoked → "revoked";
// otherwise "offline" with a null reason.
LinkStatus link_status_at_start(const std::optional<LinkFile>& link);

}  // namespace qv::core
