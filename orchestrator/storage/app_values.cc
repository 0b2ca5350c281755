/*
 * Checks the target and the content of an app value and lists the metadata of a built-in app's
 * bucket. Both checks work on their arguments alone and stop at the first failure, so a caller can
 * run them before it takes the database lock. The listing repeats the app check itself, then
 * queries by bucket id under the lock and returns key, kind and revision without the contents.
 */
#include "orchestrator/storage/app_values.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/storage_value.h"
#include "orchestrator/db/builtin_apps.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::storage {

Result<void, CoreError> check_app_value_target(std::string_view app_id, std::string_view key) {
  if (!orch::is_builtin_app_id(app_id)) return Err(err_storage_app_value_app_not_builtin(app_id));
  if (!validation::valid_storage_path(key)) return Err(err_storage_app_value_key_invalid(key));
  return Ok();
}

Result<void, CoreError> check_app_value_content(std::string_view key, StorageKind kind, const json::Value& content) {
  if (kind == StorageKind::Md) {
    if (!content.is_string()) return Err(err_storage_app_value_md_not_string(key));
    // The limit is inclusive and counts bytes, not characters: 1048576 bytes pass, 1048577 fail.
    if (content.as_string().size() > kAppValueLimit) {
      return Err(err_storage_app_value_md_too_large(key, format_byte_size(kAppValueLimit)));
    }
    return Ok();
  }
  // Measures the serialized text, so quotes and escapes count: the string a takes 3 bytes here but
  // 1 as md.
  if (json::to_string(content).size() > kAppValueLimit) {
    return Err(err_storage_app_value_json_too_large(key, format_byte_size(kAppValueLimit)));
  }
  return Ok();
}

Result<AppValueList, CoreError> list_app_values(orch::OrchestratorState& state, std::string_view account_id,
                                                std::string_view app_id) {
  if (!orch::is_builtin_app_id(app_id)) return Err(err_storage_app_value_app_not_builtin(app_id));
  AppValueList out;
  out.bucket_id = storage_bucket_id(account_id, app_id);
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto rows = sql::collect_rows(*db, "SELECT key,kind,revision FROM app_storage_items WHERE bucket_id=?1 ORDER BY key",
                                {out.bucket_id}, orch::texts_from_row<3>);
  if (!rows) return Err(err_storage_app_values_list_database_failed(app_id, rows.error().text));
  for (auto& [key, kind, revision] : *rows) {
    // One unknown kind fails the whole listing. The check must come first, because the mapping
    // below turns whatever is not md into Json.
    if (kind != "json" && kind != "md") return Err(err_storage_values_kind_unknown(key, kind));
    out.items.push_back(AppValueMeta{std::move(key), kind == "md" ? StorageKind::Md : StorageKind::Json,
                                     std::move(revision)});
  }
  return out;
}

}  // namespace qv::storage
