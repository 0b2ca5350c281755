#include "core/apps/update_changes.h"

#include <algorithm>
#include <optional>
#include <set>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/error/text_checks.h"
#include "core/apps/semantic_version.h"
#include "platform/text/white_space.h"

namespace qv::core {

const codec::TypeDesc& qv_describe(const UpdateChange*) {
  static const auto d = codec::Record<UpdateChange>("UpdateChange")
                            .field<&UpdateChange::version>("version")
                            .field<&UpdateChange::items>("items")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UpdateUnavailable*) {
  static const auto d = codec::Record<UpdateUnavailable>::variant_of("UpdateStatus", "Unavailable").build();
  return d;
}

const codec::TypeDesc& qv_describe(const UpdateIdle*) {
  static const auto d = codec::Record<UpdateIdle>::variant_of("UpdateStatus", "Idle")
                            .field<&UpdateIdle::current_version>("current_version")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UpdateDownloading*) {
  static const auto d = codec::Record<UpdateDownloading>::variant_of("UpdateStatus", "Downloading")
                            .field<&UpdateDownloading::current_version>("current_version")
                            .field<&UpdateDownloading::version>("version")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UpdateReady*) {
  static const auto d = codec::Record<UpdateReady>::variant_of("UpdateStatus", "Ready")
                            .field<&UpdateReady::current_version>("current_version")
                            .field<&UpdateReady::version>("version")
                            .field<&UpdateReady::changes>("changes")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UpdateFailed*) {
  static const auto d = codec::Record<UpdateFailed>::variant_of("UpdateStatus", "Failed")
                            .field<&UpdateFailed::current_version>("current_version")
                            .field<&UpdateFailed::version>("version")
                            .field<&UpdateFailed::reason>("reason")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UpdateStatus*) {
  static const auto d = codec::Union<UpdateStatus>("UpdateStatus")
                            .internally_tagged("state")
                            .variant<UpdateUnavailable>("unavailable")
                            .variant<UpdateIdle>("idle")
                            .variant<UpdateDownloading>("downloading")
                            .variant<UpdateReady>("ready")
                            .variant<UpdateFailed>("failed")
                            .build();
  return d;
}

namespace {

// The entry's items trimmed and without blanks; none when "items" is not an array of texts.
std::optional<std::vector<std::string>> clean_items(const json::Value& entry) {
  const json::Value* items = entry.find("items");
  if (!items || !items->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const json::Value& item : items->items()) {
    if (!item.is_string()) return std::nullopt;
    const std::string_view trimmed = text::trim_unicode_white_space(item.as_string());
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

struct VersionLess {
  bool operator()(const SemanticVersion& a, const SemanticVersion& b) const { return compare_versions(a, b) < 0; }
};

struct Collected {
  SemanticVersion parsed;
  UpdateChange change;
};

}  // namespace

std::vector<UpdateChange> collect_update_changes(const json::Value& document, std::string_view running_version,
                                                 std::string_view offered_version) {
  const auto running = parse_semantic_version(running_version);
  const auto offered = parse_semantic_version(offered_version);
  if (!running || !offered || !document.is_object()) return {};
  const json::Value* changes = document.find("changes");
  if (!changes || !changes->is_array()) return {};
  std::vector<Collected> collected;
  std::set<SemanticVersion, VersionLess> taken;
  for (const json::Value& entry : changes->items()) {
    if (!entry.is_object()) continue;
    const json::Value* version = entry.find("version");
    if (!version || !version->is_string()) continue;
    auto parsed = parse_semantic_version(version->as_string());
    if (!parsed || compare_versions(*parsed, *running) <= 0 || compare_versions(*parsed, *offered) > 0) continue;
    if (taken.count(*parsed)) continue;
    auto items = clean_items(entry);
    if (!items || items->empty()) continue;
    taken.insert(*parsed);
    collected.push_back({std::move(*parsed), UpdateChange{std::string(version->as_string()), std::move(*items)}});
  }
  std::stable_sort(collected.begin(), collected.end(),
                   [](const Collected& a, const Collected& b) { return compare_versions(a.parsed, b.parsed) > 0; });
  std::vector<UpdateChange> out;
  out.reserve(collected.size());
  for (Collected& c : collected) out.push_back(std::move(c.change));
  return out;
}

json::Value ready_update_status(const json::Value& document, std::string_view running_version,
                                std::string_view offered_version) {
  json::Value out;
  codec::to_value(UpdateStatus(UpdateReady{std::string(running_version), std::string(offered_version),
                                           collect_update_changes(document, running_version, offered_version)}),
                  out);
  return out;
}

}  // namespace qv::core
