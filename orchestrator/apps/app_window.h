#pragma once
// An open app window as the `windows` table keeps it in its `data` column, and the registry records
// as device events carry them.

#include <cstdint>
#include <map>
#include <string>

#include "orchestrator/db/registry_records.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::apps {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Rect&) const = default;
};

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
  bool operator==(const AppWindow&) const = default;
};

const codec::TypeDesc& qv_describe(const Rect*);
const codec::TypeDesc& qv_describe(const AppWindow*);

// A window's `data` text read as a record; the failure is the reader's text.
Result<AppWindow, std::string> read_app_window(std::string_view text);
std::string write_app_window(const AppWindow& window);

}  // namespace qv::apps

namespace qv::orch {
const codec::TypeDesc& qv_describe(const App*);
const codec::TypeDesc& qv_describe(const AppVersion*);
const codec::TypeDesc& qv_describe(const RegistryApp*);
}  // namespace qv::orch
