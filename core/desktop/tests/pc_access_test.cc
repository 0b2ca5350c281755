// files.allow_pc (granted once per app and permission, declared with the pc scope) and external.open
// (http and https addresses with a host, the window check, the host's failures).
#include <gtest/gtest.h>

#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"

namespace qv::core {
namespace {

// Discards the state and counts the writes, so a test can see that a repeated grant writes
// nothing.
class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override {
    ++writes;
    return Ok();
  }
  int writes = 0;
};

// Notes each address before it decides on the result, so `opened` also holds those whose opening
// failed. `not_found` matters only while `fail` is set.
class RecordingHost : public ShellHost {
 public:
  Result<void, OpenFailure> open_url(const std::string& url) override {
    opened.push_back(url);
    if (fail) return Err(OpenFailure{not_found, "failed"});
    return Ok();
  }
  std::vector<std::string> opened;
  bool fail = false, not_found = false;
};

// A core with one window of an app that declares two files permissions: "all" with the pc scope
// and "some" without a scope, which does not count as one for the whole PC.
struct Fixture {
  NullWriter* writer;
  std::unique_ptr<Core> core;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  int events = 0;
  Fixture() {
    CoreState s;
    s.shared.apps = {testing::test_app("a", 1, "Files")};
    s.shared.app_versions = {testing::test_app_version(
        "a", 1,
        R"("permissions":[{"module":"files","id":"all","access":"read","label":"PC","scope":"pc"},{"module":"files","id":"some","access":"read","label":"F"}])")};
    AppWindow w;
    w.id = "win";
    w.app_id = "a";
    w.app_version = 1;
    s.shared.windows = {w};
    auto nw = std::make_unique<NullWriter>();
    writer = nw.get();
    core = std::make_unique<Core>(std::move(s), std::move(nw));
    core->set_host(host);
    // The sink is added after the core is built and counts every event from then on. It holds
    // `this`, so the fixture must stay where it was constructed.
    core->events().add_event_sink([this](const CoreEvent&) { ++events; });
  }
  Result<CoreResponse, CoreError> run(const std::string& text) {
    auto r = core_request::read_core_request(*json::parse(text));
    // A fatal assertion cannot be used in a function that returns a value, so a malformed request
    // is reported here with its text and the run goes on.
    EXPECT_TRUE(r) << text;
    return run_core_request(*core, std::move(*r));
  }
};

TEST(FilesAllowPc, GrantedOnceForADeclaredPcPermission) {
  Fixture f;
  auto first = f.run(R"({"op":"files.allow_pc","window_id":"win","permission":"all"})");
  ASSERT_TRUE(first) << first.error().message;
  auto again = f.run(R"({"op":"files.allow_pc","window_id":"win","permission":"all"})");
  ASSERT_TRUE(again);
  // Equal text means an equal grant time too: the second reply carries the stored entry, not a new
  // one.
  EXPECT_EQ(core_request::write_core_response(*first), core_request::write_core_response(*again));
  // One event and one write for two successful requests, so the second changed nothing.
  EXPECT_EQ(f.events, 1);
  EXPECT_EQ(f.writer->writes, 1);
  EXPECT_EQ(f.run(R"({"op":"files.allow_pc","window_id":"win","permission":"some"})").error().id,
            "DESK_PC_ACCESS_PERMISSION_UNDECLARED");
  EXPECT_EQ(f.run(R"({"op":"files.allow_pc","window_id":"gone","permission":"all"})").error().id,
            "DESK_PC_ACCESS_WINDOW_NOT_FOUND");
}

// The table covers the checks on the address itself; the window check and the host's failures
// follow, each with a valid address.
TEST(ExternalOpen, AddressesAndFailures) {
  Fixture f;
  struct Case {
    const char* url;
    const char* id;  // "ok" when it opens
  };
  const Case cases[] = {
      {"https://example.org/a b", "ok"},
      {"HTTP://example.org", "ok"},
      {"mailto:someone@example.org", "DESK_EXTERNAL_OPEN_SCHEME_UNSUPPORTED"},
      {"file:///etc/passwd", "DESK_EXTERNAL_OPEN_SCHEME_UNSUPPORTED"},
      {"not a url", "DESK_EXTERNAL_OPEN_URL_INVALID"},
  };
  for (const auto& c : cases) {
    auto r = f.run(std::string(R"({"op":"external.open","url":")") + c.url + "\"}");
    // Success and error ids are brought to one string, so a single comparison serves every row.
    EXPECT_EQ(r ? std::string("ok") : r.error().id.value_or(""), c.id) << c.url;
  }
  // The first row is the first address the host received, with its space unescaped.
  EXPECT_EQ(f.host->opened.front(), "https://example.org/a b");  // the text as received
  auto mail = f.run(R"({"op":"external.open","url":"mailto:x@y"})");
  EXPECT_NE(mail.error().message.find("mailto"), std::string::npos);
  EXPECT_EQ(f.run(R"({"op":"external.open","url":"https://e.org","window_id":"gone"})").error().id,
            "DESK_EXTERNAL_OPEN_WINDOW_NOT_FOUND");
  // With only `fail` set the host reports a general failure; the named window exists, so the
  // request does get to the host.
  f.host->fail = true;
  EXPECT_EQ(f.run(R"({"op":"external.open","url":"https://e.org","window_id":"win"})").error().id,
            "DESK_EXTERNAL_OPEN_FAILED");
  // Now the same failure says that no handler was found, which has its own error. This request
  // names no window, so the window check is skipped.
  f.host->not_found = true;
  EXPECT_EQ(f.run(R"({"op":"external.open","url":"https://e.org"})").error().id, "DESK_EXTERNAL_OPEN_HANDLER_NOT_FOUND");
}

}  // namespace
}  // namespace qv::core
