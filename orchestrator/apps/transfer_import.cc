#include "orchestrator/apps/transfer_import.h"

#include <algorithm>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/layout/layout_records.h"
#include "contract/validation/definition_equality.h"
#include "contract/validation/load.h"
#include "orchestrator/apps/app_events.h"
#include "orchestrator/apps/asset_checks.h"
#include "orchestrator/apps/asset_store.h"
#include "orchestrator/db/app_list.h"
#include "orchestrator/db/builtin_apps.h"
#include "orchestrator/db/apps.h"
#include "orchestrator/db/registry_records.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/storage/app_values.h"
#include "orchestrator/storage/snapshots.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::apps {
namespace {

CoreError database_failed(const sql::DbError& e) { return err_server_transfer_import_database_failed(e.text); }

const json::Value& list_of(const json::Value& layout, const char* name) {
  static const json::Value empty = json::Value::array();
  const json::Value* list = layout.is_object() ? layout.find(name) : nullptr;
  return list ? *list : empty;
}

std::string text_member(const json::Value& record, std::string_view name) {
  const json::Value* v = record.find(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

bool has_texts(const json::Value& record, std::initializer_list<std::string_view> names) {
  if (!record.is_object()) return false;
  for (std::string_view name : names) {
    const json::Value* v = record.find(name);
    if (!v || !v->is_string()) return false;
  }
  return true;
}

// The import under construction: its connection, account, reply and working sets.
struct Import {
  sql::Connection& db;
  std::string account_id;
  TransferResult result;
  std::set<std::string> skipped_labels;
  std::set<std::string> skipped_apps;
  std::set<std::string> skipped_desktops;

  void skip(std::string label) {
    skipped_labels.insert(label);
    result.skipped.push_back(std::move(label));
  }

  // Inserts the record unless a row holds its id: the same text passes silently, another text is named.
  Result<void, CoreError> layout_record(std::string_view table, std::string_view id, const std::string& data,
                                        std::string_view insert, sql::Params params) {
    auto stored = sql::query_optional(db, "SELECT data FROM " + std::string(table) + " WHERE id=?1", {id},
                                          sql::read_text0);
    if (!stored) return Err(database_failed(stored.error()));
    if (*stored) {
      if (**stored != data) skip(std::string(table) + ":" + std::string(id));
      return Ok();
    }
    if (auto done = sql::execute(db, insert, std::move(params)); !done) return Err(database_failed(done.error()));
    ++result.imported;
    return Ok();
  }

  Result<bool, CoreError> account_desktop(const std::string& desktop_id) {
    auto found = sql::query_optional(
        db, "SELECT d.id FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE d.id=?1 AND w.account_id=?2",
        {desktop_id, account_id}, sql::read_text0);
    if (!found) return Err(database_failed(found.error()));
    return found->has_value();
  }

  Result<void, CoreError> assets(const std::vector<decl::AssetUpload>& uploads, std::string_view now) {
    for (const decl::AssetUpload& upload : uploads) {
      const std::string label = "asset:" + upload.id + "/" + std::to_string(upload.version);
      QV_TRY_ASSIGN(auto existing, load_asset_for_transfer(db, account_id, upload.id, upload.version));
      QV_TRY_ASSIGN(auto checked, check_asset_upload(upload));
      auto stored = store_asset_version(db, account_id, checked, now);
      if (!stored) {
        if (stored.error().code != ErrorCode::Conflict) return Err(std::move(stored).error());
        skip(label);
      } else if (!existing) {
        ++result.imported;
      }
    }
    return Ok();
  }

  Result<void, CoreError> apps(const std::vector<def::AppDefinition>& definitions, std::string_view now) {
    for (const def::AppDefinition& given : definitions) {
      QV_TRY_ASSIGN(def::AppDefinition definition, validation::load_app_definition(codec::to_text(given)));
      const std::string& id = definition.id;
      if (decl::is_builtin_app_id(id)) return Err(err_server_transfer_import_builtin_app(id));
      struct Row {
        bool deleted = false;
        std::optional<std::string> current;
      };
      auto row = sql::query_optional(
          db,
          "SELECT a.deleted_at IS NOT NULL, v.definition FROM apps a LEFT JOIN app_versions v ON v.app_id=a.id AND "
          "v.version=a.current_version WHERE a.id=?1",
          {id}, [](const sql::Row& r) -> Result<Row, sql::DbError> {
            Row out;
            QV_TRY_ASSIGN(out.deleted, r.boolean(0));
            QV_TRY_ASSIGN(out.current, r.opt_text(1));
            return out;
          });
      if (!row) return Err(database_failed(row.error()));
      if (*row) {
        bool same = false;
        if (!(*row)->deleted && (*row)->current) {
          auto current = orch::read_stored_definition(*(*row)->current);
          same = current && validation::definitions_equal(*current, definition);
        }
        if (!same) {
          skip("app:" + id);
          skipped_apps.insert(id);
        }
        continue;
      }
      const bool asset_left_out = std::any_of(definition.assets.begin(), definition.assets.end(), [&](const auto& a) {
        return skipped_labels.contains("asset:" + a.id + "/" + std::to_string(a.version));
      });
      if (asset_left_out) {
        skip("app:" + id);
        skipped_apps.insert(id);
        continue;
      }
      QV_TRY(check_definition_assets(db, account_id, definition));
      auto inserted = sql::execute(
          db, "INSERT INTO apps(id,name,current_version,created_at,updated_at) VALUES(?1,?2,1,?3,?3)",
          {id, definition.name, std::string(now)});
      if (!inserted) return Err(database_failed(inserted.error()));
      if (auto version = orch::insert_app_version(db, definition, 1, now, "transfer"); !version) {
        return Err(database_failed(version.error()));
      }
      ++result.imported;
    }
    return Ok();
  }

  Result<void, CoreError> layout(const json::Value& changes) {
    for (const json::Value& ws : list_of(changes, "workspaces").items()) {
      const std::string id = text_member(ws, "id");
      QV_TRY(layout_record("workspaces", id, json::to_string(ws),
                           "INSERT INTO workspaces(id,account_id,data,created_at) VALUES(?1,?2,?3,?4)",
                           {id, account_id, json::to_string(ws), text_member(ws, "created_at")}));
    }
    for (const json::Value& desktop : list_of(changes, "desktops").items()) {
      const std::string id = text_member(desktop, "id");
      const std::string workspace_id = text_member(desktop, "workspace_id");
      auto owned = sql::query_optional(db, "SELECT id FROM workspaces WHERE id=?1 AND account_id=?2",
                                           {workspace_id, account_id}, sql::read_text0);
      if (!owned) return Err(database_failed(owned.error()));
      if (!*owned) {
        skip("desktop:" + id);
        skipped_desktops.insert(id);
        continue;
      }
      auto placed = sql::query_optional(db, "SELECT workspace_id FROM desktops WHERE id=?1", {id}, sql::read_text0);
      if (!placed) return Err(database_failed(placed.error()));
      if (*placed && **placed != workspace_id) {
        skip("desktops:" + id);
        skipped_desktops.insert(id);
        continue;
      }
      QV_TRY(layout_record("desktops", id, json::to_string(desktop),
                           "INSERT INTO desktops(id,workspace_id,data,created_at) VALUES(?1,?2,?3,?4)",
                           {id, workspace_id, json::to_string(desktop), text_member(desktop, "created_at")}));
    }
    for (const json::Value& shortcut : list_of(changes, "desktop_shortcuts").items()) {
      const std::string id = text_member(shortcut, "id");
      const std::string desktop_id = text_member(shortcut, "desktop_id");
      QV_TRY_ASSIGN(bool ours, account_desktop(desktop_id));
      if (!ours || skipped_desktops.contains(desktop_id)) {
        skip("desktop_shortcuts:" + id);
        continue;
      }
      QV_TRY(layout_record("desktop_shortcuts", id, json::to_string(shortcut),
                           "INSERT INTO desktop_shortcuts(id,desktop_id,app_id,data,created_at) VALUES(?1,?2,?3,?4,?5)",
                           {id, desktop_id, text_member(shortcut, "app_id"), json::to_string(shortcut),
                            text_member(shortcut, "created_at")}));
    }
    for (const json::Value& wallpaper : list_of(changes, "desktop_wallpapers").items()) {
      const std::string id = text_member(wallpaper, "id");
      const std::string desktop_id = text_member(wallpaper, "desktop_id");
      const json::Value& asset = *wallpaper.find("asset");
      const std::string asset_id = text_member(asset, "id");
      const std::uint64_t version = asset.find("version")->as_uint();
      QV_TRY_ASSIGN(bool ours, account_desktop(desktop_id));
      bool asset_here = version <= UINT32_MAX && decl::is_builtin_asset(asset_id, static_cast<std::uint32_t>(version));
      if (!asset_here) {
        auto row = sql::query_optional(db, "SELECT id FROM asset_versions WHERE account_id=?1 AND id=?2 AND version=?3",
                                           {account_id, asset_id, static_cast<std::int64_t>(version)}, sql::read_text0);
        if (!row) return Err(database_failed(row.error()));
        asset_here = row->has_value();
      }
      if (!ours || !asset_here || skipped_desktops.contains(desktop_id)) {
        skip("desktop_wallpapers:" + id);
        continue;
      }
      QV_TRY(layout_record("desktop_wallpapers", id, json::to_string(wallpaper),
                           "INSERT INTO desktop_wallpapers(id,desktop_id,data,updated_at) VALUES(?1,?2,?3,?4)",
                           {id, desktop_id, json::to_string(wallpaper), text_member(wallpaper, "updated_at")}));
    }
    for (const json::Value& given : list_of(changes, "windows").items()) {
      json::Value window = given;
      const std::string id = text_member(window, "id");
      const std::string desktop_id = text_member(window, "desktop_id");
      const std::string app_id = text_member(window, "app_id");
      QV_TRY_ASSIGN(bool ours, account_desktop(desktop_id));
      if (!ours || skipped_apps.contains(app_id)) {
        skip("window:" + id);
        continue;
      }
      if (!decl::is_builtin_app_id(app_id)) {
        auto current = sql::query_optional(db, "SELECT current_version FROM apps WHERE id=?1 AND deleted_at IS NULL",
                                               {app_id}, sql::read_u32_0);
        if (!current) return Err(database_failed(current.error()));
        if (!*current) {
          skip("window:" + id);
          continue;
        }
        window.set("app_version", json::Value(std::uint64_t{**current}));
      }
      const std::string data = json::to_string(window);
      QV_TRY(layout_record("windows", id, data,
                           "INSERT INTO windows(id,desktop_id,app_id,data,created_at) VALUES(?1,?2,?3,?4,?5)",
                           {id, desktop_id, app_id, data, text_member(window, "created_at")}));
    }
    return Ok();
  }
};

// Device events after the commit: every live app, the storage snapshots and the app values of the
// built-in apps.
Result<void, CoreError> announce_import(orch::OrchestratorState& state, std::string_view account_id,
                                        const LayoutWriter& layout) {
  QV_TRY_ASSIGN(auto registry, orch::list_registry_apps(state));
  for (const orch::RegistryApp& app : registry) {
    json::Value value;
    codec::to_value(app, value);
    json::Value event = json::Value::object({{"event", "app.published"}});
    event.set("app", std::move(value));
    event.set("open", json::Value(false));  // no workspace: the member is left out
    broadcast_account_event(state, account_id, std::move(event));
  }
  std::optional<std::string> device;
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto found = sql::query_optional(*db, "SELECT id FROM devices WHERE account_id=?1 LIMIT 1", {account_id},
                                     sql::read_text0);
    if (!found) return Err(database_failed(found.error()));
    device = std::move(found).value();
  }
  if (device) {
    QV_TRY_ASSIGN(json::Value snapshot, layout.snapshot(state, *device));
    broadcast_account_event(state, account_id, std::move(snapshot));
  }
  QV_TRY_ASSIGN(auto snapshots, storage::storage_snapshot_events(state, account_id));
  for (json::Value& event : snapshots) broadcast_account_event(state, account_id, std::move(event));
  for (std::string_view app_id : orch::kBuiltinAppIds) {
    QV_TRY_ASSIGN(auto listed, storage::list_app_values(state, account_id, app_id));
    json::Value items;
    codec::to_value(listed.items, items);
    json::Value event = json::Value::object({{"event", "app_values.snapshot"}, {"app_id", app_id}});
    event.set("bucket_id", json::Value(listed.bucket_id));
    event.set("items", std::move(items));
    broadcast_account_event(state, account_id, std::move(event));
  }
  return Ok();
}

}  // namespace

bool layout_changes_valid(const json::Value& layout) {
  if (!layout.is_object()) return false;
  // Every record must read as the shared layout record of its list (shortcut and wallpaper ids included).
  if (!codec::from_value<layout::LayoutChanges>(layout)) return false;
  for (const char* name : kLayoutDeletionLists) {
    const json::Value& list = list_of(layout, name);
    if (!list.is_array()) return false;
    for (const json::Value& id : list.items()) {
      if (!id.is_string()) return false;
    }
  }
  struct Shape {
    const char* list;
    std::initializer_list<std::string_view> texts;
  };
  static const Shape kShapes[] = {
      {"workspaces", {"id", "created_at"}},
      {"desktops", {"id", "workspace_id", "created_at"}},
      {"windows", {"id", "desktop_id", "app_id", "created_at"}},
      {"desktop_shortcuts", {"id", "desktop_id", "app_id", "created_at"}},
      {"desktop_wallpapers", {"id", "desktop_id", "updated_at"}},
  };
  for (const Shape& shape : kShapes) {
    const json::Value& list = list_of(layout, shape.list);
    if (!list.is_array()) return false;
    for (const json::Value& record : list.items()) {
      if (!has_texts(record, shape.texts)) return false;
    }
  }
  for (const json::Value& wallpaper : list_of(layout, "desktop_wallpapers").items()) {
    const json::Value* asset = wallpaper.find("asset");
    if (!asset || !has_texts(*asset, {"id"})) return false;
    const json::Value* version = asset->find("version");
    if (!version || !version->is_uint()) return false;
    // A wallpaper's id is its desktop's id.
    if (text_member(wallpaper, "id") != text_member(wallpaper, "desktop_id")) return false;
  }
  return true;
}

Result<TransferResult, CoreError> import_account(orch::OrchestratorState& state, std::string_view account_id,
                                                 const TransferBundle& bundle, const LayoutWriter& layout) {
  if (!layout_changes_valid(bundle.layout)) return Err(err_server_transfer_import_layout_invalid());
  for (const char* name : kLayoutDeletionLists) {
    if (list_of(bundle.layout, name).size() != 0) return Err(err_server_transfer_import_deletions_present());
  }

  TransferResult result;
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto transaction = sql::Transaction::begin(*db);
    if (!transaction) return Err(database_failed(transaction.error()));
    const std::string now = orch::now_rfc3339();
    Import import{*db, std::string(account_id), {}, {}, {}, {}};
    QV_TRY(import.assets(bundle.assets, now));
    QV_TRY(import.apps(bundle.apps, now));
    QV_TRY(import.layout(bundle.layout));
    QV_TRY(import_stored_values(*db, account_id, bundle.values, import.skipped_apps, import.result));
    if (auto committed = transaction->commit(); !committed) return Err(database_failed(committed.error()));
    result = std::move(import.result);
  }
  QV_TRY(announce_import(state, account_id, layout));
  return result;
}

}  // namespace qv::apps
