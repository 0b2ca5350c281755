/*
 * Evaluates the badge expression of each app's current version and turns the results into whole
 * counts. The pass runs inside one change of the core's memory and compares a freshly built map
 * with the one in the state. Between passes a cache keeps each definition with its collected
 * expressions, so these are gathered again only after a change. Results that are no count are
 * written to the error stream.
 */
#include "core/apps/app_badges.h"

#include <cmath>
#include <iostream>
#include <mutex>
#include <set>

#include "contract/declarations/builtin_catalogue.h"
#include "data/definition_index.h"
#include "data/expression_eval.h"
#include "platform/json/writer.h"

namespace qv::core {

// `evaluate` holds `mu` for the whole pass, which covers both the entries and the record of
// reported failures.
struct AppBadges::Cache {
  struct Entry {
    // A copy, so that it can be compared with the state's definition later.
    def::AppDefinition definition;
    std::uint32_t version = 0;
    data::DefinitionIndex index;
  };
  std::mutex mu;
  std::map<std::string, Entry> entries;
  // These pairs are kept when a cache entry is dropped, so an app that comes back at the same
  // version is not reported again.
  std::set<std::pair<std::string, std::uint32_t>> reported;
};

// The stream is borrowed, so it must outlive this object.
AppBadges::AppBadges(std::ostream* err) : cache_(std::make_unique<Cache>()), err_(err ? err : &std::cerr) {}
// Defined here because `unique_ptr` needs the complete `Cache` type to delete it.
AppBadges::~AppBadges() = default;

std::vector<decl::InstalledAppValue> installed_app_values(const SharedState& state, const StoreLatestLookup& latest) {
  std::vector<decl::InstalledAppValue> out;
  out.reserve(state.apps.size());
  for (const auto& app : state.apps) {
    decl::InstalledAppValue v;
    v.id = app.id;
    v.builtin = decl::is_builtin_app_id(app.id);
    v.name = app.name;
    v.version = app.current_version;
    v.origin = app.origin;
    if (app.origin && latest) v.latest = latest(*app.origin);
    v.installed_version = app.installed_version;
    // Only an app with an origin can count as modified: installed at 3 and now at 4 gives true.
    v.modified = app.origin.has_value() && app.installed_version != app.current_version;
    for (const auto& version : state.app_versions)
      if (version.app_id == app.id && version.version == app.current_version) {
        if (version.definition.icon) v.icon = def::AppIconMediaRef{app.id, app.current_version};
        break;
      }
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<std::uint32_t> badge_count(const json::Value& result) {
  if (!result.is_number()) return std::nullopt;
  const double d = result.as_double();
  // The range is tested before the cast, since converting an out-of-range double is undefined. 3.0
  // gives 3, while 2.5 and -1 give nothing.
  if (!std::isfinite(d) || d < 0 || d > 4294967295.0 || std::floor(d) != d) return std::nullopt;
  if (result.is_uint() && result.as_uint() > 4294967295ull) return std::nullopt;
  return static_cast<std::uint32_t>(d);
}

void AppBadges::evaluate(Core& core) {
  const StoreLatestLookup latest = core.device_event_hooks().store_latest;
  core.change_memory([&](CoreState& s) {
    std::lock_guard lock(cache_->mu);
    std::map<std::string, json::Value> result;
    std::set<std::string> badge_apps;
    for (const auto& app : s.shared.apps) {
      const registry::AppVersion* version = nullptr;
      for (const auto& v : s.shared.app_versions)
        if (v.app_id == app.id && v.version == app.current_version) {
          version = &v;
          break;
        }
      if (!version || !version->definition.badge) continue;
      badge_apps.insert(app.id);
      auto it = cache_->entries.find(app.id);
      // The definitions are compared as well, so changed content under an unchanged version number
      // also rebuilds the entry.
      if (it == cache_->entries.end() || it->second.version != version->version ||
          !(it->second.definition == version->definition)) {
        Cache::Entry entry{version->definition, version->version, data::collect_definition_expressions(version->definition)};
        it = cache_->entries.insert_or_assign(app.id, std::move(entry)).first;
      }
      const Cache::Entry& entry = it->second;
      bool store = false;
      for (const auto& p : entry.definition.permissions) store = store || std::holds_alternative<def::StorePermission>(p);
      std::vector<decl::InstalledAppValue> apps;
      if (store) apps = installed_app_values(s.shared, latest);
      // The app list is built and passed only for a definition with a store permission; others get
      // a null pointer.
      auto outcome = data::evaluate_app_badge(entry.index, *entry.definition.badge, store ? &apps : nullptr);
      std::optional<std::uint32_t> count;
      if (outcome) count = badge_count(*outcome);
      if (count) {
        // Zero is a proper count, so it is left out of the map but not reported.
        if (*count > 0) result.emplace(app.id, json::Value(static_cast<std::uint64_t>(*count)));
        continue;
      }
      // `second` is true only on the first insertion of this app and version, which limits the
      // message to one.
      if (cache_->reported.emplace(app.id, version->version).second) {
        *err_ << "앱 배지 식의 결과가 0 이상의 정수가 아닙니다: app=" << app.id << ", version=" << version->version
              << ", result=" << (outcome ? json::to_string(*outcome) : "error: " + outcome.error()) << '\n';
      }
    }
    // Entries go once their app is removed or no longer has a badge; `erase` returns the next
    // iterator, so the loop goes on safely.
    for (auto it = cache_->entries.begin(); it != cache_->entries.end();)
      it = badge_apps.count(it->first) ? std::next(it) : cache_->entries.erase(it);
    if (result == s.app_badges) return false;
    s.app_badges = std::move(result);
    return true;
  });
}

void evaluate_app_badges(Core& core) {
  core.badges([] { return std::make_shared<AppBadges>(); })->evaluate(core);
}

}  // namespace qv::core
