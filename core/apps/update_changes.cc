/*
 * Selects the notes of an update document that lie after the running version and up to the offered
 * one, one entry per version, newest first. collect_update_changes filters and cleans the entries
 * into a list that keeps the parsed version beside each note, sorts that list and returns the
 * notes alone. ready_update_status wraps the same result in the status of a ready update.
 * Malformed input is dropped without an error, down to an empty list.
 */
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

namespace {

// The entry's items trimmed and without blanks; none when "items" is not an array of texts.
std::optional<std::vector<std::string>> clean_items(const json::Value& entry) {
  const json::Value* items = entry.find("items");
  // No value means a malformed entry, while an empty vector means that nothing was left after
  // trimming; the caller skips the entry in both cases.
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
  // Versions count as the same when compare_versions gives 0, so 1.3.0 and 1.3.0+a are both kept.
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
    // The version is marked only after its items proved usable, so a blank entry does not hide a
    // later one of the same version. The insert copies `parsed` before the next line moves it.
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

UpdateStatus ready_update_status(const json::Value& document, std::string_view running_version,
                                 std::string_view offered_version) {
  // Both versions are copied as given even when they do not parse; the changes are then empty.
  return UpdateReady{std::string(running_version), std::string(offered_version),
                     collect_update_changes(document, running_version, offered_version)};
}

}  // namespace qv::core
