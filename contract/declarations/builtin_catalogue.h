#pragma once
// The built-in apps and assets that the shell carries, retired built-in ids, and whether an app can
// receive messages. Constant data and pure lookups: byte-exact, case-sensitive, no normalisation.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace qv::def {
struct AppDefinition;
}  // namespace qv::def

namespace qv::decl {

struct BuiltinApp {
  std::string_view id;
  std::string_view name;         // Korean display name
  std::string_view released_at;  // RFC 3339, UTC
  std::span<const std::pair<std::string_view, std::uint32_t>> modules;  // module name, version; in order
  std::span<const std::pair<std::string_view, std::uint32_t>> assets;   // asset id, version
  std::uint32_t version = 0;
  std::uint32_t blocks = 0;  // block-set edition
};

struct BuiltinAsset {
  std::string_view id;
  std::uint32_t version = 0;
  std::uint8_t format = 0;  // the AssetFormat code
};

// The nine built-in apps, in catalogue order.
std::span<const BuiltinApp> builtin_apps();
// The 39 built-in assets, in table order.
std::span<const BuiltinAsset> builtin_assets();

const BuiltinApp* builtin_app(std::string_view id);
bool is_builtin_app_id(std::string_view id);
bool is_builtin_asset(std::string_view id, std::uint32_t version);
// The AssetFormat code of the built-in asset, or 255 when there is none.
std::uint8_t builtin_asset_format(std::string_view id, std::uint32_t version);

// "slackbot", "md-viewer": former built-in apps.
bool is_retired_builtin_id(std::string_view id);
// "earth", "market", "reader": ids whose stored built-in runtime specifications are removed.
bool is_retired_builtin_spec_id(std::string_view id);

enum class MessageReceivingMode : std::uint8_t { Agent, Client, None };

// Agent when the definition has an agent section; otherwise client when its client declares the
// receive_message capability; otherwise none.
MessageReceivingMode message_receiving_mode(const def::AppDefinition& definition);

}  // namespace qv::decl
