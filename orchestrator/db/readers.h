#pragma once
// Row readers more than one feature shares: the statements and loader of the layout tables (read by the
// layout service, the account transfer and the preview), the layout reports of an account and the reader
// that copies columns as texts. Readers take no lock: their callers hold the database lock. A reader that
// one feature alone uses lives in that feature.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/device_layout.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"
#include "platform/sql/row.h"
#include "platform/sql/statement.h"

namespace qv::orch {

// The statements of the five layout tables, by record.
inline constexpr std::string_view kWorkspacesOfAccount =
    "SELECT data FROM workspaces WHERE account_id=?1 ORDER BY created_at,id";
inline constexpr std::string_view kDesktopsOfAccount =
    "SELECT d.data FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE w.account_id=?1 ORDER BY "
    "d.created_at,d.id";
inline constexpr std::string_view kWindowsOfAccount =
    "SELECT v.data FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN workspaces w ON w.id=d.workspace_id "
    "WHERE w.account_id=?1 ORDER BY v.created_at,v.id";
inline constexpr std::string_view kShortcutsOfAccount =
    "SELECT s.data FROM desktop_shortcuts s JOIN desktops d ON d.id=s.desktop_id JOIN workspaces w ON "
    "w.id=d.workspace_id WHERE w.account_id=?1 ORDER BY s.created_at,s.id";
inline constexpr std::string_view kWallpapersOfAccount =
    "SELECT p.data FROM desktop_wallpapers p JOIN desktops d ON d.id=p.desktop_id JOIN workspaces w ON "
    "w.id=d.workspace_id WHERE w.account_id=?1 ORDER BY p.updated_at,p.id";

// Reads column 0 of every row as text (one parameter, the account), then parses each text as one record
// in row order with `parse`. Any read failure is SERVER_LAYOUT_ENTITIES_READ_FAILED (and wins over parse
// failures); the first text that does not parse is SERVER_LAYOUT_ENTITIES_JSON_PARSE_FAILED with the
// parse failure's text.
Result<std::vector<std::string>, CoreError> read_layout_entity_texts(sql::Connection& db, std::string_view statement,
                                                                     std::string_view account_id);
CoreError layout_entity_parse_error(std::string_view parse_failure);
template <class T, class Parse>  // Parse: Result<T, std::string>(std::string_view text)
Result<std::vector<T>, CoreError> load_layout_entities(sql::Connection& db, std::string_view statement,
                                                       std::string_view account_id, Parse parse) {
  auto texts = read_layout_entity_texts(db, statement, account_id);
  if (!texts) return Err(std::move(texts).error());
  std::vector<T> out;
  out.reserve(texts->size());
  for (const std::string& text : *texts) {
    auto record = parse(std::string_view(text));
    if (!record) return Err(layout_entity_parse_error(record.error()));
    out.push_back(std::move(*record));
  }
  return out;
}

// One device's layout report of an account: (device id, name, report time, layout), the layout read
// by `parse` (a text that does not parse fails the row with `conversion_failed` at position 3, carrying
// the parse failure's text; `layout_report_parse_failure` gives that text back).
template <class Layout>
struct LayoutReport {
  std::string device_id;
  std::string device_name;
  std::string reported_at;
  Layout layout;
};
inline constexpr std::string_view kLayoutReportsOfAccount =
    "SELECT d.id,d.name,l.reported_at,l.layout FROM device_layouts l JOIN devices d ON d.id=l.device_id WHERE "
    "d.account_id=?1 AND d.revoked_at IS NULL ORDER BY l.reported_at DESC,d.id";
template <class Layout, class Parse>  // Parse: Result<Layout, std::string>(std::string_view text)
Result<LayoutReport<Layout>, sql::DbError> layout_report_from_row(const sql::Row& row, Parse parse) {
  LayoutReport<Layout> out;
  auto text = row.text(3);
  if (!text) return Err(std::move(text).error());
  auto layout = parse(std::string_view(*text));
  if (!layout) return Err(sql::conversion_failed_error("Text", 3, layout.error()));
  out.layout = std::move(*layout);
  for (auto [index, field] : {std::pair{0, &out.device_id}, {1, &out.device_name}, {2, &out.reported_at}}) {
    auto t = row.text(index);
    if (!t) return Err(std::move(t).error());
    *field = std::move(*t);
  }
  return out;
}
// The parse failure's text of a report row that failed with `conversion_failed`; none for another failure.
std::optional<std::string> layout_report_parse_failure(const sql::DbError& error);

using DeviceLayoutReport = LayoutReport<DeviceLayout>;
Result<DeviceLayoutReport, sql::DbError> device_layout_report_from_row(const sql::Row& row);

// The first N columns as texts, in order: the reader of the queries that only copy columns.
template <std::size_t N>
Result<std::array<std::string, N>, sql::DbError> texts_from_row(const sql::Row& row) {
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto t = row.text(static_cast<int>(i));
    if (!t) return Err(std::move(t).error());
    out[i] = std::move(t).value();
  }
  return out;
}

}  // namespace qv::orch
