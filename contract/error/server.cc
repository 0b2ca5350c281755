/*
 * Checks header values and ids the local server receives, and picks error entries and labels for
 * its failed database steps. The functions keep no state, and those that take text only look at
 * the caller's views.
 */
#include "contract/error/server.h"

#include "contract/error/catalogue_gen.h"
#include "contract/error/text_checks.h"

namespace qv {

std::optional<std::string_view> mcp_bearer_token(std::optional<std::string_view> authorization) {
  static constexpr std::string_view kScheme = "Bearer ";
  if (!authorization || !is_visible_ascii(*authorization)) return std::nullopt;
  if (authorization->size() < kScheme.size() || authorization->substr(0, kScheme.size()) != kScheme) {
    return std::nullopt;
  }
  // The token is a view into the caller's header and lives no longer than it. A header of just
  // "Bearer " gives an empty token, which differs from none.
  return authorization->substr(kScheme.size());
}

bool mcp_workspace_header_valid(std::string_view value) { return is_visible_ascii(value); }

bool sharing_window_id_valid(std::string_view id) {
  // The limit counts the id's bytes as given, including surrounding white space.
  return id.size() <= kSharingWindowIdMaxBytes && !is_blank(id);
}

bool shortcut_id_matches(std::string_view id, std::string_view desktop_id, std::string_view app_id) {
  // The length test must come first: it keeps the index of the slash and the second substr in
  // range. For "d1" and "app" the id must have 2 + 1 + 3 = 6 bytes, with the slash at index 2.
  return id.size() == desktop_id.size() + 1 + app_id.size() && id.substr(0, desktop_id.size()) == desktop_id &&
         id[desktop_id.size()] == '/' && id.substr(desktop_id.size() + 1) == app_id;
}

CoreError layout_report_list_error(std::string_view db_text, bool from_json_conversion) {
  if (from_json_conversion) return err_server_layout_report_list_json_parse_failed(db_text);
  return err_server_layout_report_list_failed(db_text);
}

std::string_view export_part_label(ExportPart part) {
  switch (part) {
    case ExportPart::Workspaces: return "작업";
    case ExportPart::Desktops: return "데스크톱";
    case ExportPart::Windows: return "창";
    case ExportPart::Shortcuts: return "바탕화면 아이콘";
    case ExportPart::Wallpapers: return "배경 그림";
    case ExportPart::Values: return "저장값";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "저장값";
}

CoreError delete_app_database_error(std::string_view app_id, std::optional<std::string_view> requesting_device,
                                    std::string_view db_text) {
  // Only the presence of a device decides; its value is not looked at.
  if (requesting_device) return err_registryinstall_database_failed(app_id, db_text);
  return err_mcp_delete_app_database_failed(app_id, db_text);
}

}  // namespace qv
