/*
 * Builds the app list by merging the registry's live apps with a fixed table of built-in apps into
 * one vector sorted by id, and decides whether a shell can show a given definition. The list is
 * remembered together with two SQLite change marks, which are read under the database lock before
 * the rows; a later call gets a copy of the remembered list while both marks are unchanged. Apart
 * from the list, one function writes a version row and two work out what a definition demands of a
 * shell.
 */
#include "orchestrator/apps/records/app_list.h"

#include <sqlite3.h>

#include <algorithm>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"
#include "contract/validation/definition_slots.h"
#include "orchestrator/apps/records/app_records.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

struct BuiltinSummary {
  std::string_view id, name, updated_at;
  std::uint32_t version;
};
// The ids must match kBuiltinBindOrder in app_records.cc: the registry query leaves those ids out
// and this table puts them back, so an id changed in only one place would drop out of the list or
// could appear twice. The order here is free, because the finished list is sorted.
constexpr BuiltinSummary kBuiltins[] = {
    {"profiler", "프로파일러", "2026-11-08T15:00:00Z", 7},
    {"agent", "에이전트", "2026-11-24T00:00:00Z", 20},
    {"explorer", "탐색기", "2026-11-05T03:14:31Z", 5},
    {"md-editor", "마크다운 편집기", "2026-11-05T03:14:31Z", 6},
    {"html-report", "시안과 리포트", "2026-11-05T03:14:31Z", 4},
    {"web-browser", "웹 브라우저", "2026-11-05T03:14:31Z", 3},
    {"calculator", "계산기", "2026-11-05T03:14:31Z", 4},
    {"weather", "날씨", "2026-11-08T15:00:00Z", 5},
    {"store", "앱스토어", "2026-11-12T00:00:00Z", 10},
};

// The app list as last read, with the database's change marks at that moment: the list's own state.
struct AppListMemo {
  std::int64_t total_changes = -1;  // rows this connection has changed, ever
  std::int64_t data_version = -1;   // commits of other connections
  std::shared_ptr<const std::vector<AppSummary>> summaries;
};
struct AppListCache {
  PoisonLock<AppListMemo> memo;
};
PoisonLock<AppListMemo>& app_list_memo(OrchestratorState& state) { return state.features.get<AppListCache>().memo; }

bool is_builtin_asset(const std::string& id) { return id.size() >= 8 && id.rfind("builtin-", 0) == 0; }

}  // namespace

const codec::TypeDesc& qv_describe(const AppSummary*) {
  using codec::FieldOpts;
  using codec::Omit;
  using codec::Presence;
  static const codec::TypeDesc d =
      codec::Record<AppSummary>("AppSummary")
          .field<&AppSummary::id>("id", codec::opts::kRequired)
          .field<&AppSummary::name>("name", codec::opts::kRequired)
          .field<&AppSummary::description>("description", codec::opts::kNullable)
          .field<&AppSummary::current_version>("current_version", codec::opts::kRequired)
          .field<&AppSummary::updated_at>("updated_at", codec::opts::kRequired)
          .field<&AppSummary::builtin>("builtin", codec::opts::kRequired)
          .field<&AppSummary::definition_available>("definition_available", codec::opts::kRequired)
          .field<&AppSummary::origin>("origin", codec::opts::kNullable)
          .field<&AppSummary::modified>("modified", codec::opts::kRequired)
          .build();
  return d;
}

Result<void, sql::DbError> insert_app_version(sql::Connection& db, const def::AppDefinition& definition,
                                              std::uint32_t version, std::string_view created_at,
                                              std::string_view created_by) {
  const std::string text = codec::to_text(definition);
  QV_TRY(sql::execute(db,
                      "INSERT INTO app_versions(app_id,version,definition,created_at,created_by) "
                      "VALUES(?1,?2,?3,?4,?5)",
                      {definition.id, version, text, created_at, created_by}));
  return Ok();
}

def::Requires effective_requires(const def::AppDefinition& definition) {
  def::Requires out = definition.requires_;
  if (!validation::ui_has_worker_action(definition)) out.modules.erase("worker");
  return out;
}

bool device_can_show_definition(const std::optional<Supported>& supported, const def::AppDefinition& definition) {
  // A shell that reported nothing gets only definitions without assets and with blocks below 3: 2
  // passes, 3 does not.
  if (!supported) return definition.assets.empty() && definition.requires_.blocks < 3;
  if (!validation::supported_covers_requires(*supported, effective_requires(definition))) return false;
  for (const def::AssetDep& a : definition.assets) {
    // Only assets whose id starts with "builtin-" can cause a refusal here. The match is exact on
    // id and version, so a shell carrying version 2 does not satisfy a need for version 1.
    if (!is_builtin_asset(a.id)) continue;
    bool carried = std::any_of(supported->assets.begin(), supported->assets.end(),
                               [&](const def::AssetDep& b) { return b.id == a.id && b.version == a.version; });
    if (!carried) return false;
  }
  return true;
}

Result<std::vector<AppSummary>, CoreError> list_app_summaries(OrchestratorState& state) {
  std::vector<RegistryAppHead> apps;
  std::int64_t total_changes = -1, data_version = -1;
  {
    QV_TRY_ASSIGN(auto db, lock_database(state));
    // Nothing changed in the database since the last list (by this connection or any other): the same list.
    total_changes = sqlite3_total_changes64(db->handle());
    // total_changes misses commits of other connections and data_version misses this connection's
    // own, so both are compared. Reading them before the rows means a foreign commit in between
    // leaves an older mark in the memo, which costs a reread and never gives a stale hit.
    auto version = sql::query_row(*db, "PRAGMA data_version", {}, [](const sql::Row& r) { return r.i64(0); });
    if (version) data_version = *version;
    if (version) {
      if (auto memo = app_list_memo(state).lock(); memo && (*memo)->summaries &&
                                                  (*memo)->total_changes == total_changes &&
                                                  (*memo)->data_version == data_version) {
        return *(*memo)->summaries;
      }
    }
    QV_TRY_ASSIGN(apps, list_registry_app_heads_locked(*db));
  }
  std::vector<AppSummary> out;
  out.reserve(apps.size() + std::size(kBuiltins));
  for (RegistryAppHead& r : apps) {
    AppSummary s;
    s.id = r.app.id;
    s.name = r.app.name;
    s.description = std::move(r.description);
    s.current_version = r.app.current_version;
    s.updated_at = r.app.updated_at;
    s.definition_available = true;
    s.origin = r.app.origin;
    // For an app with an origin, installed version 3 and current version 5 give true, 3 and 3 give
    // false, and an unknown installed version counts as modified.
    s.modified = r.app.origin.has_value() &&
                 (!r.app.installed_version || *r.app.installed_version != r.app.current_version);
    out.push_back(std::move(s));
  }
  for (const BuiltinSummary& b : kBuiltins) {
    AppSummary s;
    s.id = b.id;
    s.name = b.name;
    s.current_version = b.version;
    s.updated_at = b.updated_at;
    s.builtin = true;
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(), [](const AppSummary& a, const AppSummary& b) { return a.id < b.id; });
  if (data_version >= 0) {
    if (auto memo = app_list_memo(state).lock())
      **memo = AppListMemo{total_changes, data_version, std::make_shared<const std::vector<AppSummary>>(out)};
  }
  return out;
}

}  // namespace qv::orch
