/*
 * Joins the storage paths, the item path extending the items path. App "notes" and entry "7" give
 * "/api/device/app-storage/notes/items/7"; a '/' inside an id adds a segment.
 */
#include "contract/declarations/device_paths.h"

namespace qv::decl {

namespace {
constexpr std::string_view kPrefix = "/api/device/app-storage";
}  // namespace

std::string device_app_storage_items_path(std::string_view app_id) {
  std::string path(kPrefix);
  path += '/';
  path += app_id;
  path += "/items";
  return path;
}

std::string device_app_storage_item_path(std::string_view app_id, std::string_view entry_id) {
  std::string path = device_app_storage_items_path(app_id);
  path += '/';
  path += entry_id;
  return path;
}

}  // namespace qv::decl
