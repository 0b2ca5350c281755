/*
 * Lists what this shell can show and compares a definition's needs with such a list.
 * current_supported fills the record from fixed tables, and qv_describe gives the record its codec
 * form. The two comparisons read only the record they are given, so they work the same on a
 * decoded one. supported_covers_app runs the test of blocks and modules first and looks at assets
 * only when that passes.
 */
#include "contract/validation/supported.h"

#include "contract/codec/describe.h"

namespace qv::validation {

// A shell may report more than this server knows: keys it does not declare are skipped, and a shell
// carrying no built-in assets may leave "assets" out.
const codec::TypeDesc& qv_describe(const Supported*) {
  // Static, so the descriptor is built once and the returned reference stays valid after the call.
  static const auto d = codec::Record<Supported>("Supported")
                            .field<&Supported::blocks>("blocks")
                            .field<&Supported::modules>("modules")
                            .field<&Supported::assets>("assets", {.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfEmpty})
                            .lenient()
                            .build();
  return d;
}

Supported current_supported() {
  Supported s;
  s.blocks = kSupportedBlockSet;
  s.modules = {{"files", 4},   {"agent", 5},    {"web", 1},     {"connection", 4}, {"storage", 3},
               {"assets", 1},  {"http", 3},     {"worker", 1},  {"profiler", 1},   {"client", 7},
               {"process", 2}, {"store", 4},    {"shell", 2}};
  static const char* const kWeather[] = {"clear", "partly-cloudy", "cloudy", "fog",
                                         "rain",  "showers",       "snow",   "thunderstorm"};
  static const char* const kIcons[] = {"profiler",    "agent",       "explorer",   "md-editor", "html-report",
                                       "web-browser", "calculator",  "weather",    "store"};
  auto add = [&](std::string id, std::uint32_t version) { s.assets.push_back(def::AssetDep{std::move(id), version}); };
  // The order of these loops is part of the value, since Supported's equality compares `assets`
  // element by element. They add 8, 4, 9, 9 and 9 pairs, 39 in all.
  for (const char* w : kWeather) add(std::string("builtin-weather-") + w, 1);
  for (std::uint32_t v = 1; v <= 4; ++v) add("builtin-agent-client", v);
  for (const char* i : kIcons) add(std::string("builtin-icon-") + i, 1);
  for (std::uint32_t v = 5; v <= 13; ++v) add("builtin-agent-client", v);
  for (const char* i : kIcons) add(std::string("builtin-icon-") + i, 2);
  return s;
}

bool supported_covers_requires(const Supported& supported, const def::Requires& requires_) {
  if (requires_.blocks > supported.blocks) return false;
  // The record's edition must be at least the required one: with storage at 3, a need of 2 passes
  // and 4 fails. A module the record lacks fails even at edition 0.
  for (const auto& [name, edition] : requires_.modules) {
    auto it = supported.modules.find(name);
    if (it == supported.modules.end() || it->second < edition) return false;
  }
  return true;
}

bool supported_covers_app(const Supported& supported, const def::AppDefinition& definition) {
  if (!supported_covers_requires(supported, definition.requires_)) return false;
  for (const def::AssetDep& dep : definition.assets) {
    // Assets without this prefix do not count against the shell and are skipped.
    if (dep.id.size() < 8 || dep.id.compare(0, 8, "builtin-") != 0) continue;
    bool found = false;
    for (const def::AssetDep& a : supported.assets) {
      // Versions must be equal, not merely new enough: "builtin-agent-client" 14 is not covered by
      // 13.
      if (a.version == dep.version && a.id == dep.id) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace qv::validation
