#pragma once
// One value of the layout and device rows on a connection whose lock the caller holds: a device's stored
// layout and its active workspace, a desktop's workspace, a window's or wallpaper's record, whether a
// workspace or desktop is the account's, the account's workspace count, any device of the account and an
// active device. `no_rows` tells a missing row apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/db/lookups.h"

namespace qv::orch {

struct ActiveDevice {
  std::string name;
  std::optional<std::string> last_active_at;
  bool operator==(const ActiveDevice&) const = default;
};

Lookup<std::optional<std::string>> query_layout_active_workspace(sql::Connection& db, std::string_view device_id);
Lookup<std::string> query_desktop_workspace(sql::Connection& db, std::string_view desktop_id);
Lookup<std::string> query_device_layout(sql::Connection& db, std::string_view device_id);
Lookup<std::string> query_account_any_device(sql::Connection& db, std::string_view account_id);
Lookup<std::string> query_wallpaper_data(sql::Connection& db, std::string_view wallpaper_id, std::string_view account_id);
Lookup<std::string> query_window_data(sql::Connection& db, std::string_view window_id, std::string_view account_id);
Lookup<ActiveDevice> query_active_device(sql::Connection& db, std::string_view device_id, std::string_view account_id);
Lookup<bool> query_workspace_in_account(sql::Connection& db, std::string_view workspace_id,
                                        std::string_view account_id);
Lookup<bool> query_desktop_in_account(sql::Connection& db, std::string_view desktop_id, std::string_view account_id);
Lookup<std::int64_t> count_account_workspaces(sql::Connection& db, std::string_view account_id);

}  // namespace qv::orch
