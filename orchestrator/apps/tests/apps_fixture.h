#pragma once
// A server state on a real database file, with helpers for registry rows, windows, assets and the
// events a test listens to.

#include <gtest/gtest.h>

#include "contract/declarations/assets.h"
#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/testing/local_server.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/text/base64.h"

namespace qv::apps::testing {

inline std::string base64(std::string_view bytes) { return text::base64_encode(bytes); }

inline decl::AssetUpload svg_upload(const std::string& id, std::uint32_t version, const std::string& fill = "red") {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill=")" +
                          fill + R"("/></svg>)";
  return decl::AssetUpload{id, version, decl::AssetFormat::Svg, orch::sha256_hex(svg), "made here", "CC0",
                           base64(svg)};
}

class AppsFixture : public orch::testing::StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    events = state->events.subscribe();
  }
  std::int64_t count(const std::string& sql, sql::Params p = {}) {
    auto db = orch::lock_database(*state);
    return orch::testing::count(**db, sql, p);
  }
  std::string text(const std::string& sql, sql::Params p = {}) {
    auto db = orch::lock_database(*state);
    auto r = sql::query_row(**db, sql, p, sql::read_text0);
    EXPECT_TRUE(r.ok()) << sql;
    return r.ok() ? *r : std::string();
  }
  // A workspace and desktop of `account_id` (created when missing). Raw rows: the layout writer stores
  // layouts only for an account with a device, and its records drop the members some tests keep on purpose
  // (a window's undeclared members, a bare "{}").
  void desktop(const std::string& id, const std::string& account_id) {
    other_account(account_id);
    sql_run("INSERT INTO workspaces(id,account_id,data,created_at) VALUES(?1,?2,'{}','t')", {"ws-" + id, account_id});
    sql_run("INSERT INTO desktops(id,workspace_id,data,created_at) VALUES(?1,?2,'{}','t')", {id, "ws-" + id});
  }
  void window(const std::string& id, const std::string& desktop_id, const std::string& app_id,
              const std::string& state_json, const std::string& created_at) {
    const std::string data = R"({"id":")" + id + R"(","desktop_id":")" + desktop_id + R"(","app_id":")" + app_id +
                             R"(","app_version":1,"rect":{"x":1,"y":2,"width":300,"height":200},"z":3,"state":)" +
                             state_json + R"(,"created_at":")" + created_at + R"(","updated_at":"old","extra":7})";
    raw_window(id, desktop_id, app_id, data, created_at);
  }
  void raw_window(const std::string& id, const std::string& desktop_id, const std::string& app_id,
                  const std::string& data, const std::string& created_at) {
    sql_run("INSERT INTO windows(id,desktop_id,app_id,data,created_at) VALUES(?1,?2,?3,?4,?5)",
            {id, desktop_id, app_id, data, created_at});
  }
  json::Value window_data(const std::string& id) {
    return *json::parse(text("SELECT data FROM windows WHERE id=?1", {id}));
  }
  // The events sent since the last call, as (event name, account) pairs; `last_events` holds them.
  std::vector<std::pair<std::string, std::string>> drain() {
    std::vector<std::pair<std::string, std::string>> out;
    last_events.clear();
    while (auto e = events->try_receive()) {
      last_events.push_back(e->event);
      out.emplace_back(std::string(e->event.find("event")->as_string()), e->account_id);
    }
    return out;
  }

  std::shared_ptr<orch::EventHub<orch::DeviceEventEnvelope>::Receiver> events;
  std::vector<json::Value> last_events;
};

}  // namespace qv::apps::testing
