/*
 * Describes how the link file and its mode are read and written, and builds the JSON objects that
 * report the link's status. Each status has a state member, which decides what else it carries:
 * connected and offline share linked_status, and offline adds a reason. link_status_at_start
 * chooses a status from the stored file alone.
 */
#include "core/state/link_records.h"

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"

namespace qv::core {

const codec::TypeDesc& qv_describe(const LinkMode*) {
  static const auto d = codec::Enumeration<LinkMode>("LinkMode", {"embedded", "remote"}).build();
  return d;
}

namespace {
// Runs as a check on the record: a file with format 2 is refused with "unsupported format 2,
// expected 1".
bool format_one(const LinkFile& f, std::string& msg) {
  if (f.format == 1) return true;
  msg = "unsupported format " + std::to_string(f.format) + ", expected 1";
  return false;
}
}  // namespace

// Defaulted presence lets a file without `revoked` or `mode` still be read. The description is a
// local static, built on the first call, so the returned reference stays valid afterwards.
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

namespace {

// Without a link the same members are written, with mode remote and empty strings, so the shape
// does not depend on the link being there.
json::Value linked_status(std::string_view state, const std::optional<LinkFile>& link) {
  json::Value v = json::Value::object();
  v.append_member("state", json::Value(state));
  json::Value mode;
  // Goes through the codec so that the status uses the same mode names as the link file.
  codec::to_value(link ? link->mode : LinkMode::Remote, mode);
  v.append_member("mode", std::move(mode));
  v.append_member("server_url", json::Value(link ? link->server_url : std::string()));
  v.append_member("device_name", json::Value(link ? link->device_name : std::string()));
  return v;
}

}  // namespace

json::Value link_status_unlinked() { return json::Value::object({{"state", json::Value("unlinked")}}); }

json::Value link_status_pairing(std::string_view server_url, std::string_view user_code, std::string_view expires_at) {
  return json::Value::object({{"state", json::Value("pairing")},
                              {"server_url", json::Value(server_url)},
                              {"user_code", json::Value(user_code)},
                              {"expires_at", json::Value(expires_at)}});
}

json::Value link_status_revoked(std::string_view server_url) {
  return json::Value::object({{"state", json::Value("revoked")}, {"server_url", json::Value(server_url)}});
}

json::Value link_status_connected(const std::optional<LinkFile>& link) { return linked_status("connected", link); }

json::Value link_status_offline(const std::optional<LinkFile>& link, const std::optional<CoreError>& reason) {
  json::Value v = linked_status("offline", link);
  json::Value written;  // null without a reason: the member is always there
  if (reason) codec::to_value(*reason, written);
  v.append_member("reason", std::move(written));
  return v;
}

// The file cannot tell whether the server is reachable, so a link that is not revoked is reported
// as offline with a null reason; connected is not a result of this method.
json::Value link_status_at_start(const std::optional<LinkFile>& link) {
  if (!link) return link_status_unlinked();
  if (link->revoked) return link_status_revoked(link->server_url);
  return link_status_offline(link, std::nullopt);
}

}  // namespace qv::core
