/*
 * Starts a local server over a temporary folder and posts lists of built-in runtime declarations
 * to its HTTP route, the way a device does. Each test first adds device rows straight to the
 * database, because the bearer token of a request has to match one and the device's account
 * decides the answer. One test sends refused and accepted lists to a single server and reads the
 * stored table after each reply. The other builds its list from the definition files and the
 * catalogue, posts it in one request and loads declarations back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/validation/load.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

using http::testing::fetch;
using http::testing::Reply;
using test_support::TempDir;

// A device of the server's own account registers the built-in apps' runtime declarations; a device of
// another account may not, and a list with one bad record stores nothing.
TEST(BuiltinRuntimeRoutes, TheServersAccountRegistersTheDeclarations) {
  // Declared before the server so that it is destroyed after it: the folder has to outlast the
  // server that keeps its database there.
  TempDir dir;
  auto o = test_support::start_server_in(dir.path);
  ASSERT_TRUE(o) << o.error();
  auto& state = *(*o)->state();
  const std::string account = *mcp_principal_account_id(state);
  {
    // The block ends the lock's life before any request is sent; `stored` below takes the database
    // lock anew.
    auto db = lock_database(state);
    test_support::add_device(**db, {.id = "dev-own", .token = "token-own", .account_id = account, .name = "D"});
    test_support::add_device(**db, {.id = "dev-other", .token = "token-other", .account_id = "other", .name = "D"});
  }
  auto post = [&](const std::string& token, const std::string& body) {
    return fetch("POST", (*o)->url + "/api/device/builtin-specs",
                 {"Authorization: Bearer " + token, "Content-Type: application/json"}, body);
  };
  // Gives one "app_id:version" text per row, sorted by id so that the posting order does not
  // matter. A failed query marks the test as failed and gives an empty list.
  auto stored = [&] {
    auto db = lock_database(state);
    std::vector<std::string> rows;
    auto q = sql::collect_rows(**db, "SELECT app_id||':'||version FROM builtin_app_specs ORDER BY app_id", {},
                               sql::read_text0);
    EXPECT_TRUE(q);
    return q ? *q : rows;
  };
  const std::string agent =
      R"({"app_id":"agent","version":20,"storage":{"entries":[{"id":"history","key":"history","kind":"json",)"
      R"("schema":{"type":"array"},"default":[],"label":"실행 기록","presentation":"hidden"}]},"worker":{"runtime":"python3","code":"x"}})";
  const std::string calculator = R"({"app_id":"calculator","version":4})";

  struct Case {
    const char* name;
    const char* token;
    std::string body;
    int status;
    const char* error;  // a part of the reply body
    std::vector<std::string> rows;
  } cases[] = {
      {"another account", "token-other", "[" + agent + "]", 403, "SERVER_HTTP_BUILTIN_SPECS_ACCOUNT_FORBIDDEN", {}},
      {"no device", "nobody", "[" + agent + "]", 401, "", {}},
      {"not a list", "token-own", agent, 422, "", {}},
      {"an app that is not built in", "token-own", "[" + agent + R"(,{"app_id":"notes","version":1}])", 400,
       "APP_BUILTIN_SPEC_APP_ID_INVALID", {}},
      {"the server's account", "token-own", "[" + agent + "," + calculator + "]", 204, "",
       {"agent:20", "calculator:4"}},
      {"a lower version leaves the stored one", "token-own", R"([{"app_id":"agent","version":3}])", 204, "",
       {"agent:20", "calculator:4"}},
  };
  // The cases share one server and run in order. The refusals come first and expect an empty
  // table; the last case needs the agent:20 row of the case before it, and version 3 is answered
  // with 204 while 20 stays.
  for (const Case& c : cases) {
    Reply r = post(c.token, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    // An empty `error` is found at position 0 of any body, so those cases check only the status
    // and the rows.
    EXPECT_NE(r.body.find(c.error), std::string::npos) << c.name << ": " << r.body;
    EXPECT_EQ(stored(), c.rows) << c.name;
  }
}

// The declarations of the definitions the shell carries are all accepted by the server.
TEST(BuiltinRuntimeRoutes, TheShellsOwnDeclarationsAreAccepted) {
  const char* source = std::getenv("QV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  json::Value list = json::Value::array();
  for (const decl::BuiltinApp& app : decl::builtin_apps()) {
    std::ifstream in(std::filesystem::path(source) / "apps" / "builtin" / (std::string(app.id) + ".json"));
    std::stringstream text;
    text << in.rdbuf();
    auto definition = validation::load_app_definition(text.str());
    ASSERT_TRUE(definition) << app.id << ": " << definition.error().message;
    // An app with neither section has no runtime to declare, so it adds nothing to the list.
    if (!definition->storage && !definition->worker) continue;
    json::Value spec;
    // The version comes from the catalogue, the two sections from the definition file.
    codec::to_value(apps::BuiltinRuntimeSpec{std::string(app.id), app.version, definition->storage, definition->worker},
                    spec);
    list.push_back(std::move(spec));
  }
  // The same four apps are named in the loop at the end; giving another built-in app storage or a
  // worker changes both places.
  ASSERT_EQ(list.size(), 4u);
  TempDir dir;
  auto o = test_support::start_server_in(dir.path);
  ASSERT_TRUE(o) << o.error();
  auto& state = *(*o)->state();
  const std::string account = *mcp_principal_account_id(state);
  {
    auto db = lock_database(state);
    test_support::add_device(**db, {.id = "dev", .token = "token", .account_id = account, .name = "D"});
  }
  Reply r = fetch("POST", (*o)->url + "/api/device/builtin-specs",
                  {"Authorization: Bearer token", "Content-Type: application/json"}, json::to_string(list));
  EXPECT_EQ(r.status, 204) << r.body;
  for (const char* id : {"agent", "md-editor", "html-report", "store"}) {
    auto db = lock_database(state);
    auto loaded = apps::load_builtin_runtime_spec(**db, id);
    ASSERT_TRUE(loaded) << id;
    EXPECT_TRUE(loaded->has_value()) << id;
  }
}

}  // namespace
}  // namespace qv::orch
