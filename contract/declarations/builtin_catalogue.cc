/*
 * Holds the fixed tables of built-in apps and assets and answers lookups on them by linear search.
 * An app is found by id, an asset by id and version together, and the yes-or-no questions are
 * built on those same searches. Apart from the tables, it recognises retired ids and decides from
 * an app's definition how it receives messages.
 */
#include "contract/declarations/builtin_catalogue.h"

#include <algorithm>
#include <array>

#include "contract/declarations/assets.h"
#include "contract/definition/app_definition.h"

namespace qv::decl {

namespace {

using Pair = std::pair<std::string_view, std::uint32_t>;

// Each pair in these lists is a name and a version. The asset pairs must match rows of kAssets
// exactly; nothing here checks that, so raising an icon's version means adding its row there as
// well.
constexpr Pair kProfilerModules[] = {{"assets", 1}, {"profiler", 1}};
constexpr Pair kProfilerAssets[] = {{"builtin-icon-profiler", 2}};
constexpr Pair kAgentModules[] = {{"assets", 1}, {"client", 6}, {"files", 1},
                                  {"process", 1}, {"storage", 1}, {"worker", 1}};
constexpr Pair kAgentAssets[] = {{"builtin-agent-client", 13}, {"builtin-icon-agent", 2}};
constexpr Pair kExplorerModules[] = {{"assets", 1}, {"files", 2}};
constexpr Pair kExplorerAssets[] = {{"builtin-icon-explorer", 2}};
constexpr Pair kMdEditorModules[] = {{"assets", 1}, {"files", 3}, {"storage", 3}};
constexpr Pair kMdEditorAssets[] = {{"builtin-icon-md-editor", 2}};
constexpr Pair kHtmlReportModules[] = {{"assets", 1}, {"storage", 3}};
constexpr Pair kHtmlReportAssets[] = {{"builtin-icon-html-report", 2}};
constexpr Pair kWebBrowserModules[] = {{"assets", 1}, {"web", 1}};
constexpr Pair kWebBrowserAssets[] = {{"builtin-icon-web-browser", 2}};
constexpr Pair kCalculatorModules[] = {{"assets", 1}};
constexpr Pair kCalculatorAssets[] = {{"builtin-icon-calculator", 2}};
constexpr Pair kWeatherModules[] = {{"assets", 1}, {"http", 1}};
// The eight weather pictures are at version 1 while the icon is at version 2, as each asset is
// versioned on its own.
constexpr Pair kWeatherAssets[] = {
    {"builtin-weather-clear", 1}, {"builtin-weather-partly-cloudy", 1}, {"builtin-weather-cloudy", 1},
    {"builtin-weather-fog", 1},   {"builtin-weather-rain", 1},          {"builtin-weather-showers", 1},
    {"builtin-weather-snow", 1},  {"builtin-weather-thunderstorm", 1},  {"builtin-icon-weather", 2}};
constexpr Pair kStoreModules[] = {{"assets", 1}, {"storage", 2}, {"store", 4}, {"shell", 2}};
constexpr Pair kStoreAssets[] = {{"builtin-icon-store", 2}};

// The array size must equal the number of rows. One row too many fails to compile, but one too few
// leaves a value-initialised entry at the end, which the lookups and the span would include.
const std::array<BuiltinApp, 9> kApps = {{
    {"profiler", "프로파일러", "2026-11-08T15:00:00Z", kProfilerModules, kProfilerAssets, 7, 54},
    {"agent", "에이전트", "2026-11-24T00:00:00Z", kAgentModules, kAgentAssets, 20, 68},
    {"explorer", "탐색기", "2026-11-05T03:14:31Z", kExplorerModules, kExplorerAssets, 5, 26},
    {"md-editor", "마크다운 편집기", "2026-11-05T03:14:31Z", kMdEditorModules, kMdEditorAssets, 6, 26},
    {"html-report", "시안과 리포트", "2026-11-05T03:14:31Z", kHtmlReportModules, kHtmlReportAssets, 4, 26},
    {"web-browser", "웹 브라우저", "2026-11-05T03:14:31Z", kWebBrowserModules, kWebBrowserAssets, 3, 26},
    {"calculator", "계산기", "2026-11-05T03:14:31Z", kCalculatorModules, kCalculatorAssets, 4, 26},
    {"weather", "날씨", "2026-11-08T15:00:00Z", kWeatherModules, kWeatherAssets, 5, 54},
    {"store", "앱스토어", "2026-11-12T00:00:00Z", kStoreModules, kStoreAssets, 10, 63},
}};

// Assets store the numeric format code, here 1 for SVG and 6 for JavaScript, taken from the
// enumerator's position.
constexpr std::uint8_t kSvg = static_cast<std::uint8_t>(AssetFormat::Svg);
constexpr std::uint8_t kScript = static_cast<std::uint8_t>(AssetFormat::Javascript);

// Every version has its own row, and earlier ones stay listed beside the version the apps name.
// The agent app uses "builtin-agent-client" 13, yet version 5 still counts as a built-in asset.
// The size rule of kApps applies here too.
const std::array<BuiltinAsset, 39> kAssets = {{
    {"builtin-weather-clear", 1, kSvg},
    {"builtin-weather-partly-cloudy", 1, kSvg},
    {"builtin-weather-cloudy", 1, kSvg},
    {"builtin-weather-fog", 1, kSvg},
    {"builtin-weather-rain", 1, kSvg},
    {"builtin-weather-showers", 1, kSvg},
    {"builtin-weather-snow", 1, kSvg},
    {"builtin-weather-thunderstorm", 1, kSvg},
    {"builtin-agent-client", 1, kScript},
    {"builtin-agent-client", 2, kScript},
    {"builtin-agent-client", 3, kScript},
    {"builtin-agent-client", 4, kScript},
    {"builtin-agent-client", 5, kScript},
    {"builtin-agent-client", 6, kScript},
    {"builtin-agent-client", 7, kScript},
    {"builtin-agent-client", 8, kScript},
    {"builtin-agent-client", 9, kScript},
    {"builtin-agent-client", 10, kScript},
    {"builtin-agent-client", 11, kScript},
    {"builtin-agent-client", 12, kScript},
    {"builtin-agent-client", 13, kScript},
    {"builtin-icon-profiler", 1, kSvg},
    {"builtin-icon-profiler", 2, kSvg},
    {"builtin-icon-agent", 1, kSvg},
    {"builtin-icon-agent", 2, kSvg},
    {"builtin-icon-explorer", 1, kSvg},
    {"builtin-icon-explorer", 2, kSvg},
    {"builtin-icon-md-editor", 1, kSvg},
    {"builtin-icon-md-editor", 2, kSvg},
    {"builtin-icon-html-report", 1, kSvg},
    {"builtin-icon-html-report", 2, kSvg},
    {"builtin-icon-web-browser", 1, kSvg},
    {"builtin-icon-web-browser", 2, kSvg},
    {"builtin-icon-calculator", 1, kSvg},
    {"builtin-icon-calculator", 2, kSvg},
    {"builtin-icon-weather", 1, kSvg},
    {"builtin-icon-weather", 2, kSvg},
    {"builtin-icon-store", 1, kSvg},
    {"builtin-icon-store", 2, kSvg},
}};

// Both parts must match: "builtin-icon-store" is found at versions 1 and 2, and version 3 gives
// null. The pointer refers into the static table, so callers must not free it.
const BuiltinAsset* find_asset(std::string_view id, std::uint32_t version) {
  for (const BuiltinAsset& a : kAssets) {
    if (a.version == version && a.id == id) return &a;
  }
  return nullptr;
}

}  // namespace

// The spans view the static tables without copying, so they stay valid while the program runs.
std::span<const BuiltinApp> builtin_apps() { return kApps; }
std::span<const BuiltinAsset> builtin_assets() { return kAssets; }

// Returns null for an unknown id, including the retired ones, which have no row in the table.
const BuiltinApp* builtin_app(std::string_view id) {
  for (const BuiltinApp& app : kApps) {
    if (app.id == id) return &app;
  }
  return nullptr;
}

bool is_builtin_app_id(std::string_view id) { return builtin_app(id) != nullptr; }

bool is_builtin_asset(std::string_view id, std::uint32_t version) { return find_asset(id, version) != nullptr; }

// "builtin-icon-store" version 2 gives 1, the SVG code; an unknown id or version gives 255.
// Callers must rule out that value before casting the result to AssetFormat.
std::uint8_t builtin_asset_format(std::string_view id, std::uint32_t version) {
  const BuiltinAsset* a = find_asset(id, version);
  return a != nullptr ? a->format : kNoAssetFormat;
}

bool is_retired_builtin_id(std::string_view id) { return id == "slackbot" || id == "md-viewer"; }

// A separate list from the retired ids above, with no id in common: "reader" is true here and
// false there.
bool is_retired_builtin_spec_id(std::string_view id) { return id == "earth" || id == "market" || id == "reader"; }

// The agent check comes first, so a definition with both an agent and a client that can receive
// messages is reported as Agent.
MessageReceivingMode message_receiving_mode(const def::AppDefinition& definition) {
  if (definition.agent) return MessageReceivingMode::Agent;
  // Both parts are optional and are tested before the list is read. A client without capabilities,
  // or with a list that lacks ReceiveMessage, falls through to None.
  if (definition.client && definition.client->capabilities) {
    const auto& caps = *definition.client->capabilities;
    if (std::find(caps.begin(), caps.end(), def::ClientCapability::ReceiveMessage) != caps.end())
      return MessageReceivingMode::Client;
  }
  return MessageReceivingMode::None;
}

}  // namespace qv::decl
