/*
 * Turns a link or a server address into the path of its state folder, and reads back the link kept
 * in one. Folder names for addresses all come from server_key, so a lookup by address and one by
 * link meet in the same folder.
 */
#include "core/linking/server_states.h"

#include "platform/digest/sha256.h"

namespace qv::linking {

namespace fs = std::filesystem;

std::string without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::string server_key(std::string_view url) { return digest::sha256_hex(without_trailing_slashes(url)); }

fs::path server_states_root(const fs::path& data_dir) { return data_dir / "server-states"; }

fs::path server_state_dir_for_link(const fs::path& data_dir, const core::LinkFile& link) {
  // The mode decides before the address is looked at, so the embedded link keeps its folder even
  // if its URL changes.
  if (link.mode == core::LinkMode::Embedded) return server_states_root(data_dir) / "local";
  return server_states_root(data_dir) / server_key(link.server_url);
}

fs::path server_state_dir(core::Core& core, const fs::path& data_dir) {
  auto link = core.current_link();
  if (!link) return server_states_root(data_dir) / "local";
  return server_state_dir_for_link(data_dir, *link);
}

Result<std::optional<core::LinkFile>, CoreError> saved_server_link(const fs::path& data_dir, std::string_view url) {
  // Looks under the hashed key only, never in "local"; a failed load is returned as an error, not
  // as no link.
  QV_TRY_ASSIGN(auto link, core::load_link_json(server_states_root(data_dir) / server_key(url)));
  if (link && link->revoked) return std::optional<core::LinkFile>();
  return link;
}

core::LinkFile embedded_link_record(const LocalServer& local, std::string_view device_name) {
  core::LinkFile link;
  link.mode = core::LinkMode::Embedded;
  link.server_url = local.url;
  link.device_id = local.device_id;
  link.device_name = std::string(device_name);
  link.token = local.token;
  link.format = 1;
  link.revoked = false;
  return link;
}

}  // namespace qv::linking
