#pragma once
// Choosers and checks of the local server's errors (authentication, layouts, transfers, app deletion).

#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"

namespace qv {

// The token of an MCP request's "authorization" header: the header must be visible ASCII (tabs allowed),
// at least 7 bytes long and begin with "Bearer " (this case). None when it is absent or fails a test.
std::optional<std::string_view> mcp_bearer_token(std::optional<std::string_view> authorization);

// A value of the MCP workspace header is usable when it is visible ASCII (tabs allowed).
bool mcp_workspace_header_valid(std::string_view value);

// A window id of a desktop's shared list: not blank after trimming white space, at most 128 bytes.
bool sharing_window_id_valid(std::string_view id);
inline constexpr std::size_t kSharingWindowIdMaxBytes = 128;

// A shortcut of a layout change set: its id is its desktop's id, "/" and its app's id.
bool shortcut_id_matches(std::string_view id, std::string_view desktop_id, std::string_view app_id);

// Listing the layout reports failed with a database error whose text is `db_text`; `from_json_conversion`
// says whether it wraps a failure to convert a stored report from JSON.
CoreError layout_report_list_error(std::string_view db_text, bool from_json_conversion);

// What an account export was reading when its query failed.
enum class ExportPart { Workspaces, Desktops, Windows, Shortcuts, Wallpapers, Values };
std::string_view export_part_label(ExportPart part);

// A database step of deleting an app failed: for a device's removal (a requesting device is given) the
// store installation entry, for an agent's deletion the MCP entry. Both keep the database text as detail.
CoreError delete_app_database_error(std::string_view app_id, std::optional<std::string_view> requesting_device,
                                    std::string_view db_text);

}  // namespace qv
