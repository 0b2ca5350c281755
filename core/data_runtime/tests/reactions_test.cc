// Reloads asked for by the rest of the core: after a login only the sources waiting for it, after a
// report that connections changed only the failed sources through them.

#include <gtest/gtest.h>

#include <atomic>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/json/writer.h"

namespace qv::runtime {
namespace {

using testing::TestHost;

constexpr const char* kBoard = R"json({"id":"board","name":"보드","requires":{"blocks":36},
  "permissions":[{"module":"connection","id":"a","connection":"crm","access":"read","label":"a"},
                 {"module":"connection","id":"b","connection":"mail","access":"read","label":"b"}],
  "sources":{"deals":{"kind":"request","permission":"a","path":"/deals"},
             "inbox":{"kind":"request","permission":"b","path":"/inbox"}},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$string($data.deals.n)"}},
    {"type":"text","value":{"expr":"$string($data.inbox.n)"}}]}})json";

// "a" needs a login until `logged_in`; "b" fails until `mail_up`.
class ConnectionsHost : public TestHost {
 public:
  ConnectionAnswer connection_request(std::string_view, std::string_view permission, std::string_view,
                                      const std::map<std::string, std::string>&, bool) override {
    ++(permission == "a" ? deals_loads : inbox_loads);
    if (permission == "a" && !logged_in) return ConnectionLoginNeeded{"a"};
    if (permission == "b" && !mail_up) return ConnectionResponse{500, {}, std::string(R"({"error":"down"})")};
    return ConnectionResponse{200, {}, std::string(R"({"n":1})")};
  }
  std::atomic<bool> logged_in{false}, mail_up{false};
  std::atomic<int> deals_loads{0}, inbox_loads{0};
};

std::string state_of(DataRuntime& runtime, const char* source) {
  auto r = runtime.read("w1");
  return json::to_string(data_view_json(r->view).at("sources").at(source).at("state"));
}

TEST(ReactionsTest, LoginsAndConnectionChangesReloadOnlyTheSourcesTheyConcern) {
  ConnectionsHost host;
  host.add_app(kBoard);
  host.open_window("w1", "board");
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  ASSERT_TRUE(runtime.attach("w1", {}));
  runtime.wait_idle();
  EXPECT_EQ(state_of(runtime, "deals"), R"("login_required")");
  EXPECT_EQ(state_of(runtime, "inbox"), R"("failed")");

  // A login to another connection reloads nothing; one to "crm" reloads the source waiting for it.
  host.logged_in = true;
  host.mail_up = true;
  runtime.refresh_after_login("other");
  runtime.wait_idle();
  EXPECT_EQ(host.deals_loads.load(), 1);
  runtime.refresh_after_login("crm");
  runtime.wait_idle();
  EXPECT_EQ(state_of(runtime, "deals"), R"("ready")");
  EXPECT_EQ(state_of(runtime, "inbox"), R"("failed")") << "a login to crm leaves the mail source alone";
  EXPECT_EQ(host.inbox_loads.load(), 1);

  // A report that "crm" changed leaves its ready source as it is; "mail" reloads its failed source.
  runtime.connections_changed({"crm"});
  runtime.wait_idle();
  EXPECT_EQ(host.deals_loads.load(), 2);
  runtime.connections_changed({"mail"});
  runtime.wait_idle();
  EXPECT_EQ(state_of(runtime, "inbox"), R"("ready")");
  EXPECT_EQ(host.inbox_loads.load(), 2);
  EXPECT_TRUE(runtime.window_visible("w1"));
  EXPECT_FALSE(runtime.window_visible("gone"));
}

}  // namespace
}  // namespace qv::runtime
