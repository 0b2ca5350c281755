#pragma once
// A server state on a real database with helpers that build layout records and store them as the
// layout routes would.

#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/testing/local_server.h"

namespace qv::devices::testing {

using layout::AppWindow;
using layout::Desktop;
using layout::LayoutChanges;
using layout::RawDesktopShortcut;
using layout::RawDesktopWallpaper;
using layout::Workspace;

inline Workspace workspace(const std::string& id, const std::string& created = "c1") {
  return {id, "ws " + id, created, "u1"};
}
inline Desktop desktop(const std::string& id, const std::string& workspace_id, std::uint32_t position = 0) {
  Desktop d;
  d.id = id;
  d.workspace_id = workspace_id;
  d.name = "desk " + id;
  d.position = position;
  d.created_at = "c1";
  d.updated_at = "u1";
  return d;
}
inline AppWindow window(const std::string& id, const std::string& desktop_id, std::uint32_t z = 1) {
  AppWindow w;
  w.id = id;
  w.desktop_id = desktop_id;
  w.app_id = "app";
  w.app_version = 1;
  w.rect = {0, 0, 100, 100};
  w.z = z;
  w.created_at = "c1";
  w.updated_at = "u1";
  return w;
}
inline RawDesktopShortcut shortcut(const std::string& desktop_id, const std::string& app_id) {
  return {desktop_id + "/" + app_id, desktop_id, app_id, 1, 2, "c1", "u1"};
}
inline RawDesktopWallpaper wallpaper(const std::string& desktop_id, const std::string& asset, std::uint32_t version) {
  return {desktop_id, desktop_id, {asset, version}, "u1"};
}

inline std::vector<std::string> ids_of(const auto& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

class LayoutFixture : public orch::testing::StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    device("dev", "tok");
  }
  std::int64_t count(const std::string& sql, sql::Params p = {}) {
    auto db = orch::lock_database(*state);
    return orch::testing::count(**db, sql, p);
  }
  std::string text(const std::string& sql, sql::Params p = {}) {
    auto db = orch::lock_database(*state);
    auto r = sql::query_row(**db, sql, p, sql::read_text0);
    return r ? *r : "<" + r.error().text + ">";
  }
};

}  // namespace qv::devices::testing
