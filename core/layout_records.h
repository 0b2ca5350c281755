#pragma once
// The layout records of the shell state: workspaces, desktops, windows, shortcuts and wallpapers,
// each with its one codec description.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/core_request/request_records.h"
#include "contract/definition/declarations.h"
#include "platform/json/value.h"

namespace qv::core {

using core_request::Rect;

struct Workspace {
  std::string id;
  std::string name;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const Workspace&, const Workspace&) = default;
};
const codec::TypeDesc& qv_describe(const Workspace*);

// What was last sent of one shared window to one receiver.
struct SentShareContext {
  std::optional<std::string> app_name;
  std::optional<std::string> text;
  std::optional<std::string> visual_hash;
  friend bool operator==(const SentShareContext&, const SentShareContext&) = default;
};
const codec::TypeDesc& qv_describe(const SentShareContext*);

struct Desktop {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::uint32_t position = 0;
  std::vector<std::string> sharing;
  // receiver key -> window id -> what was last sent
  std::map<std::string, std::map<std::string, SentShareContext>> last_sent_context;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const Desktop&, const Desktop&) = default;
};
const codec::TypeDesc& qv_describe(const Desktop*);

using layout::AppWindow;
// Every field equal; state values by json_same.
bool same_window(const AppWindow& a, const AppWindow& b);

struct RawDesktopShortcut {
  std::string id;
  std::string desktop_id;
  std::string app_id;
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const RawDesktopShortcut&, const RawDesktopShortcut&) = default;
};
const codec::TypeDesc& qv_describe(const RawDesktopShortcut*);

struct RawDesktopWallpaper {
  std::string id;
  std::string desktop_id;
  def::AssetDep asset;
  std::string updated_at;
  friend bool operator==(const RawDesktopWallpaper&, const RawDesktopWallpaper&) = default;
};
const codec::TypeDesc& qv_describe(const RawDesktopWallpaper*);

}  // namespace qv::core
