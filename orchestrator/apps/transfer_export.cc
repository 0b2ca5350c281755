/*
 * Gathers one account's data into a TransferBundle in four steps: asset versions, app definitions,
 * layout records, stored values. The apps have to come before the values, because a value is kept
 * only if its app is built in or already in the bundle. The first error ends the export, and the
 * caller gets that error in place of a partly filled bundle. The database is locked for the asset
 * listing, released, and locked again for the layout and the values.
 */
#include "orchestrator/apps/transfer_export.h"

#include <algorithm>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/apps/asset_store.h"
#include "orchestrator/apps/records/app_records.h"
#include "platform/json/reader.h"
#include "platform/sql/statement.h"
#include "platform/text/base64.h"

namespace qv::apps {
namespace {


// The account's records of one layout table, each read as its shared layout record, in row order.
template <class Record>
Result<void, CoreError> list_layout_records(sql::Connection& db, ExportPart part, std::string_view query,
                                            std::string_view account_id, std::vector<Record>& list) {
  // The query must select a single text column and take the account id as its one parameter.
  auto texts = sql::collect_rows(db, query, {account_id}, sql::read_text0);
  if (!texts) return Err(err_server_transfer_export_database_failed(export_part_label(part), texts.error().text));
  for (const std::string& text : *texts) {
    // Reading into the typed record, instead of passing the stored text on, makes a damaged row
    // fail here and name its part, before it can reach another server.
    auto record = codec::from_text<Record>(text);
    if (!record) return Err(err_server_transfer_export_layout_json_invalid(export_part_label(part), record.error().text()));
    list.push_back(std::move(record).value());
  }
  return Ok();
}

}  // namespace

Result<TransferBundle, CoreError> export_account(orch::OrchestratorState& state, std::string_view account_id) {
  TransferBundle bundle;
  std::vector<orch::AssetMeta> versions;
  {
    // The lock ends with this block, since find_asset_version and list_registry_apps below are
    // given the state and not this locked connection.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    QV_TRY_ASSIGN(versions, list_asset_versions_locked(*db, account_id));
  }
  for (const orch::AssetMeta& meta : versions) {
    QV_TRY_ASSIGN(auto found, find_asset_version(state, account_id, meta.id, meta.version));
    // No lock is held between the listing and this lookup, so a listed version may be gone by now.
    // It is passed over and the export goes on.
    if (!found) continue;
    auto format = decl::asset_format_from_code(static_cast<std::uint8_t>(found->meta.format));
    // The metadata is taken from this lookup and not from the listing, so it belongs to the same
    // read as the bytes. Those are written as base64 because the bundle travels as JSON.
    bundle.assets.push_back(decl::AssetUpload{found->meta.id, found->meta.version, *format, found->meta.sha256,
                                              found->meta.source, found->meta.license, qv::text::base64_encode(found->bytes)});
  }
  // The call takes no account: the definitions are those of the registry as a whole.
  QV_TRY_ASSIGN(auto registry, orch::list_registry_apps(state));
  for (orch::RegistryApp& app : registry) bundle.apps.push_back(std::move(app.version.definition));

  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  // The deletion lists stay empty; empty lists are not written.
  layout::LayoutChanges& layout = bundle.layout;
  // Only the workspace row carries the account, so a window is traced through its desktop to the
  // workspace. A query that appends this text must name its table x, and that table needs a
  // desktop_id.
  constexpr std::string_view kDesktopsOfAccount = "JOIN desktops d ON d.id=x.desktop_id JOIN workspaces w ON "
                                                  "w.id=d.workspace_id WHERE w.account_id=?1";
  QV_TRY(list_layout_records(*db, ExportPart::Workspaces, "SELECT data FROM workspaces WHERE account_id=?1", account_id,
                             layout.workspaces));
  QV_TRY(list_layout_records(
      *db, ExportPart::Desktops, "SELECT d.data FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE w.account_id=?1",
      account_id, layout.desktops));
  QV_TRY(list_layout_records(*db, ExportPart::Windows, "SELECT x.data FROM windows x " + std::string(kDesktopsOfAccount), account_id,
                             layout.windows));
  QV_TRY(list_layout_records(*db, ExportPart::Shortcuts,
                             "SELECT x.data FROM desktop_shortcuts x " + std::string(kDesktopsOfAccount), account_id,
                             layout.desktop_shortcuts));
  QV_TRY(list_layout_records(*db, ExportPart::Wallpapers,
                             "SELECT x.data FROM desktop_wallpapers x " + std::string(kDesktopsOfAccount), account_id,
                             layout.desktop_wallpapers));

  struct Row {
    std::string app_id, key, kind, content;
    std::optional<std::string> workspace_id;
  };
  // The reader below picks columns by position, 0 to 4, so the SELECT list and the reader have to
  // change together.
  auto rows = sql::collect_rows(
      *db,
      "SELECT b.app_id,i.key,i.kind,i.content,i.workspace_id FROM app_storage_items i JOIN app_storage_buckets b ON "
      "b.id=i.bucket_id WHERE b.account_id=?1",
      {account_id}, [](const sql::Row& r) -> Result<Row, sql::DbError> {
        Row out;
        QV_TRY_ASSIGN(out.app_id, r.text(0));
        QV_TRY_ASSIGN(out.key, r.text(1));
        QV_TRY_ASSIGN(out.kind, r.text(2));
        QV_TRY_ASSIGN(out.content, r.text(3));
        QV_TRY_ASSIGN(out.workspace_id, r.opt_text(4));
        return out;
      });
  if (!rows) return Err(err_server_transfer_export_database_failed(export_part_label(ExportPart::Values), rows.error().text));
  for (Row& row : *rows) {
    // This test comes before the checks of kind and content, so a damaged value of an app that
    // does not travel cannot stop the export.
    const bool listed = std::any_of(bundle.apps.begin(), bundle.apps.end(),
                                    [&](const def::AppDefinition& d) { return d.id == row.app_id; });
    if (!decl::is_builtin_app_id(row.app_id) && !listed) continue;
    const bool md = row.kind == "md";
    if (row.kind != "json" && !md) {
      return Err(err_server_transfer_export_value_kind_invalid(
          row.app_id, row.key, "unknown variant `" + row.kind + "`, expected `json` or `md`"));
    }
    // Both kinds are stored as JSON text. An md value is a JSON string: the stored "Seoul" with
    // its quotes becomes the text Seoul.
    auto content = json::parse(row.content);
    if (!content) return Err(err_server_transfer_export_value_json_invalid(row.app_id, row.key, content.error().text()));
    // The row's strings are moved out here, so the errors above, which quote the app and the key,
    // have to come first.
    bundle.values.push_back(
        TransferValue{std::move(row.app_id), std::move(row.key), md ? def::StorageKind::Md : def::StorageKind::Json,
                      std::move(content).value(),
                      std::move(row.workspace_id)});
  }
  return bundle;
}

}  // namespace qv::apps
