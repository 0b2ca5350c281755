#pragma once
// Small rules of the local server that several of its parts share: asset transfer keys, the workspace
// column check, listed paths, the default server name and the connection request path.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// "asset:{id}/{version}": the key under which an account transfer records a skipped asset version.
std::string asset_transfer_key(std::string_view id, std::uint64_t version);

// Whether one of the asset dependencies (records with `id` and `version`) has its transfer key among
// `listed` (compared byte for byte).
template <class Deps, class Keys>
bool any_asset_transfer_key_listed(const Deps& deps, const Keys& listed) {
  for (const auto& dep : deps) {
    const std::string key = asset_transfer_key(dep.id, dep.version);
    for (const auto& item : listed) {
      if (std::string_view(item) == key) return true;
    }
  }
  return false;
}

// Whether one of the column names is exactly "workspace_id".
template <class Names>
bool has_workspace_id_column(const Names& names) {
  for (const auto& n : names) {
    if (std::string_view(n) == "workspace_id") return true;
  }
  return false;
}

// True when `path` does not start with `prefix`, when `files` is empty, or when `files` has no key equal to
// the whole path. `files` is a map keyed by path texts.
template <class Map>
bool path_not_listed_under_prefix(std::string_view prefix, const Map& files, std::string_view path) {
  if (path.size() < prefix.size() || path.substr(0, prefix.size()) != prefix) return true;
  if (files.empty()) return true;
  for (const auto& entry : files) {
    if (std::string_view(entry.first) == path) return false;
  }
  return true;
}

// "서버": the name of a server that has no name of its own.
std::string default_server_name();

// "/api/device/connections/{name}/request"
std::string connection_request_path(std::string_view connection);

}  // namespace qv
