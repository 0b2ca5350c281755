#pragma once
// The device API paths of app storage, built in one place. Ids are inserted as they are.

#include <string>
#include <string_view>

namespace qv::decl {

// "/api/device/app-storage/<app id>/items"
std::string device_app_storage_items_path(std::string_view app_id);
// "/api/device/app-storage/<app id>/items/<entry id>"
std::string device_app_storage_item_path(std::string_view app_id, std::string_view entry_id);

}  // namespace qv::decl
