/*
 * Reads the shared state in two passes, so that an unreadable app version is dropped alone. The
 * versions are first taken out of the parsed JSON and the remainder is decoded as a whole, where
 * any error is final; then each version is decoded by itself and added or reported. The repair is
 * a separate call, made once the state is complete, because it chooses among the versions that
 * were kept.
 */
#include "core/state_files/state_load.h"

#include <limits>
#include <optional>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/path_text.h"
#include "core/apps/builtin_apps.h"
#include "data/state_migrate.h"
#include "platform/json/reader.h"

namespace qv::core {

namespace {

constexpr std::string_view kUnknownApp = "알 수 없음";

// Whatever cannot be told keeps its unknown mark. A version of 4294967296 does not fit 32 bits and
// stays 0, for example, while a readable app id is still used.
SkippedAppVersion identify(const json::Value& element) {
  SkippedAppVersion out{std::string(kUnknownApp), 0};
  if (!element.is_object()) return out;
  if (const json::Value* id = element.find("app_id"); id && id->is_string()) out.app_id = std::string(id->as_string());
  if (const json::Value* v = element.find("version"); v && v->kind() == json::Kind::Uint &&
                                                      v->as_uint() <= std::numeric_limits<std::uint32_t>::max())
    out.version = static_cast<std::uint32_t>(v->as_uint());
  return out;
}

}  // namespace

Result<SharedStateRead, std::string> read_shared_state_text(std::string_view text, const std::filesystem::path& path,
                                                            const std::function<void(const std::string&)>& report) {
  auto parsed = json::parse(text);
  if (!parsed) return Err(parsed.error().text());
  json::Value& whole = *parsed;
  if (!whole.is_object()) return Err(std::string("the state file is not a JSON object"));
  json::Value* versions = whole.find("app_versions");
  if (!versions) return Err(std::string("missing field `app_versions`"));
  if (!versions->is_array()) return Err(std::string("`app_versions` is not an array"));
  // An empty array is left in place, so the decoder still finds the member but meets no element
  // that could fail the whole file.
  json::Value elements = std::move(*versions);
  *versions = json::Value::array();

  SharedStateRead out;
  QV_TRY_ASSIGN(out.state, shared_state_from_value(whole));
  for (const json::Value& element : elements.items()) {
    auto version = codec::from_value<registry::AppVersion>(element);
    if (version) {
      out.state.app_versions.push_back(std::move(*version));
      continue;
    }
    SkippedAppVersion skipped = identify(element);
    CoreError e = err_desk_local_state_app_version_skipped(path_text(path), skipped.app_id, skipped.version,
                                                          version.error().text());
    if (report) report(e.id.value_or("") + ": " + e.message);
    // Both marks must be absent: without a real id and version, no window or app record could be
    // matched to the skipped element.
    if (skipped.version != 0 && skipped.app_id != kUnknownApp) out.skipped.push_back(std::move(skipped));
  }
  return out;
}

void repair_skipped_app_versions(SharedState& s, const std::vector<SkippedAppVersion>& skipped) {
  for (const auto& [app_id, version] : skipped) {
    std::optional<registry::AppVersion> builtin;
    if (auto pair = builtin_app_by_id(app_id)) builtin = std::move(pair->second);
    // Points into `builtin` or into s.app_versions, so neither may change while the windows and
    // apps below are updated.
    const registry::AppVersion* replacement = builtin ? &*builtin : nullptr;
    if (!replacement)
      for (const auto& v : s.app_versions)
        if (v.app_id == app_id && (!replacement || v.version >= replacement->version)) replacement = &v;
    if (!replacement) continue;
    for (auto& w : s.windows) {
      if (w.app_id != app_id || w.app_version != version) continue;
      // The stored state was made for the skipped version, so it is passed through the
      // replacement's definition before the window names that version.
      w.state = data::apply_state_migrate(replacement->definition, w.state);
      w.app_version = replacement->version;
      w.updated_at = replacement->created_at;
    }
    if (builtin) continue;
    for (auto& app : s.apps) {
      if (app.id != app_id) continue;
      if (app.current_version == version) {
        app.name = replacement->definition.name;
        app.current_version = replacement->version;
        app.updated_at = replacement->created_at;
      }
      break;  // only the first record of the id
    }
  }
}

}  // namespace qv::core
