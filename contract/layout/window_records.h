#pragma once
// The window records every program shares: a window's rectangle and an app window of a desktop.

#include <cstdint>
#include <map>
#include <string>

#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::layout {

// A window rectangle. Read from an object (members it does not declare are skipped) or an array of
// exactly four numbers in field order.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
const codec::TypeDesc& qv_describe(const Rect*);

// An app window on a desktop, with its saved state; `minimized` and `maximized` are written only when
// true.
struct AppWindow {
  std::string id;
  std::string desktop_id;
  std::string app_id;
  std::uint32_t app_version = 0;
  Rect rect;
  std::uint32_t z = 0;
  bool minimized = false;
  bool maximized = false;
  std::map<std::string, json::Value> state;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const AppWindow&, const AppWindow&) = default;
};
const codec::TypeDesc& qv_describe(const AppWindow*);

}  // namespace qv::layout
