/*
 * Builds key, name and path strings by plain concatenation; ids and connection names go in exactly
 * as given, with no escaping.
 */
#include "contract/error/server_rules.h"

namespace qv {

std::string asset_transfer_key(std::string_view id, std::uint64_t version) {
  std::string out = "asset:";
  out += id;
  out += '/';
  out += std::to_string(version);
  return out;
}

std::string default_server_name() { return "서버"; }

std::string connection_request_path(std::string_view connection) {
  std::string out = "/api/device/connections/";
  out += connection;
  out += "/request";
  return out;
}

}  // namespace qv
