// Smaller parts of the core: byte operations and their framing, the link file with its protected
// token, start-up readiness, the update status and update.restart, and the ordered shutdown.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "core/state/binary_ops.h"
#include "core/state/core.h"
#include "core/entry/dispatch.h"
#include "core/state_files/link_file.h"
#include "core/state/readiness.h"
#include "core/apps/update_status.h"
#include "platform/json/reader.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

namespace cr = core_request;
namespace fs = std::filesystem;

// Drives a whole Core over a writer that only counts, so the parts are tested through their real
// entry points without state files. Byte operations go through dispatch_binary_operation and
// requests through run_core_request, and failures are told apart by their error ids. The link file
// tests work on real files in temporary directories instead. Where threads wait on the core, each
// is joined before its result is read.
class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override {
    ++writes;
    if (fail) return Err(core_error_new("TEST_WRITE_FAILED", ErrorCode::Io, "disk full"));
    return Ok();
  }
  int writes = 0;
  bool fail = false;
};

// The core owns the writer. The pointer handed out through the argument is for looking at the
// count and is valid only while that core lives.
std::unique_ptr<Core> make_core(NullWriter** writer = nullptr) {
  auto w = std::make_unique<NullWriter>();
  // Taken before the move below, after which w is null.
  if (writer) *writer = w.get();
  return std::make_unique<Core>(CoreState{}, std::move(w));
}

// Frames a head of n bytes and keeps only the four length bytes. A row can then promise more than
// it delivers: be32(10) alone announces ten bytes and brings none.
std::string be32(std::uint32_t n) { return frame(std::string(n, 'x'), "").substr(0, 4); }

using test_support::TempDir;

TEST(BinaryOps, FramingFailures) {
  auto core = make_core();
  struct Case {
    const char* op;
    std::string body;
    const char* id;
  };
  // The checks run in order: four length bytes, then enough bytes for the head, then a head that
  // reads. "abc" fails the first, and be32(3) with "{}" is one byte short for the second. For
  // 0xffffffff, adding 4 in 32 bits would give 3 and seem to fit in the 6 bytes.
  // SHELL_FEATURE_UNAVAILABLE means the row got past these checks, as no handler is attached; the
  // empty realtime read ends there as well, with no complaint about its body.
  const Case cases[] = {
      {"process.write", "abc", "PROCESS_WRITE_HEADER_MISSING"},
      {"process.write", be32(10), "PROCESS_WRITE_CHECKPOINT_TRUNCATED"},
      {"process.write", std::string("\xff\xff\xff\xff{}", 6), "PROCESS_WRITE_CHECKPOINT_TRUNCATED"},  // no wrap
      {"process.write", be32(0), "PROCESS_WRITE_CHECKPOINT_JSON_INVALID"},
      {"process.write", frame("null", "bytes"), "SHELL_FEATURE_UNAVAILABLE"},
      {"client.http_request", "ab", "DESK_CLIENT_HTTP_REQUEST_HEADER_MISSING"},
      {"client.http_request", be32(3) + "{}", "DESK_CLIENT_HTTP_REQUEST_META_TRUNCATED"},
      {"client.http_request", std::string("\xff\xff\xff\xff{}", 6), "DESK_CLIENT_HTTP_REQUEST_META_TRUNCATED"},
      {"client.http_request", frame("{no", ""), "DESK_CLIENT_HTTP_REQUEST_META_INVALID"},
      {"client.http_request", frame(R"({"permission":"p","method":"GET","path":"/","query":{}})", ""),
       "DESK_CLIENT_HTTP_REQUEST_META_INVALID"},
      {"client.http_request", frame(R"({"permission":"p","method":"get","path":"/","query":{},"headers":{}})", ""),
       "DESK_CLIENT_HTTP_REQUEST_META_INVALID"},
      {"client.http_request", frame(R"({"permission":"p","method":"GET","path":"/","query":{},"headers":{}})", "body"),
       "SHELL_FEATURE_UNAVAILABLE"},
      {"client.http_read", R"({"permission":"p","permission":"q","path":"/","query":{}})",
       "DESK_CLIENT_BINARY_REQUEST_INVALID"},
      {"client.http_read", R"({"permission":"p","path":"/","query":{}} {})", "DESK_CLIENT_BINARY_REQUEST_INVALID"},
      {"client.http_read", R"({"permission":"p","path":"/"})", "DESK_CLIENT_BINARY_REQUEST_INVALID"},
      {"client.http_read", R"({"permission":"p","path":"/","query":[]})", "DESK_CLIENT_BINARY_REQUEST_INVALID"},
      {"client.http_read", "not json", "DESK_CLIENT_BINARY_REQUEST_INVALID"},
      {"connection.realtime.read", "", "SHELL_FEATURE_UNAVAILABLE"},
      {"process.wrote", "", "DESK_CLIENT_BINARY_OPERATION_UNKNOWN"},
  };
  for (const auto& c : cases) {
    auto r = dispatch_binary_operation(*core, BinaryRequest{c.op, "win", "h", 0, c.body});
    ASSERT_FALSE(r) << c.op;
    // The body size is printed because several rows share an operation and differ only in their
    // bytes.
    EXPECT_EQ(r.error().id, c.id) << c.op << " " << c.body.size();
  }
  auto unknown = dispatch_binary_operation(*core, BinaryRequest{"process.wrote", "", "", 0, ""});
  EXPECT_NE(unknown.error().message.find("process.wrote"), std::string::npos);
}

TEST(BinaryOps, HandedToTheirFeatures) {
  auto core = make_core();
  std::vector<cr::CoreRequest> seen;
  // The handler keeps a copy of each request in arrival order, so seen[0] to seen[2] match the
  // three dispatches below.
  core->attach(CoreHandler::Processes, [&](cr::CoreRequest r) -> Result<CoreResponse, CoreError> {
    seen.push_back(r);
    return *cr::bare_reply(cr::CoreOp::ProcessWrite);
  });
  core->attach(CoreHandler::Client, [&](cr::CoreRequest r) -> Result<CoreResponse, CoreError> {
    seen.push_back(r);
    // One handler serves both client operations, and only the read must answer with bytes.
    if (r.holds<cr::ClientHttpRead>()) {
      cr::reply::ClientHttpRead reply;
      reply.bytes = {'b', 'o', 'd', 'y'};
      return CoreResponse(std::move(reply));
    }
    return *cr::bare_reply(cr::CoreOp::ClientBlobPut);
  });
  // Exactly 4 + N bytes: an empty write with the checkpoint.
  auto w = dispatch_binary_operation(*core, BinaryRequest{"process.write", "win", "p1", 0, frame(R"({"at":1})", "")});
  ASSERT_TRUE(w);
  // A reply without content comes back as an empty byte string, not as a failure.
  EXPECT_EQ(*w, "");
  // This refers into the vector, which may move its elements when the next request is added, so it
  // is used only before the next dispatch. The request's third field arrives here as the handle,
  // and as the key for a blob.
  const auto& pw = seen[0].get<cr::ProcessWrite>();
  EXPECT_EQ(pw.handle, "p1");
  EXPECT_TRUE(pw.bytes.empty());
  EXPECT_EQ(pw.checkpoint->at("at").as_uint(), 1u);

  ASSERT_TRUE(dispatch_binary_operation(*core, BinaryRequest{"client.blob_put", "win", "key", 0, "data"}));
  EXPECT_EQ(seen[1].get<cr::ClientBlobPut>().key, "key");
  EXPECT_EQ(seen[1].get<cr::ClientBlobPut>().bytes->size(), 4u);

  // An empty MIME type: four zero bytes, then the body.
  auto read = dispatch_binary_operation(
      *core, BinaryRequest{"client.http_read", "win", "", 0, R"({"permission":"p","path":"/x","query":{"a":"1"}})"});
  ASSERT_TRUE(read);
  // The length 8 is given because the text starts with zero bytes; without it the string would end
  // at the first one and be empty.
  EXPECT_EQ(*read, std::string("\0\0\0\0body", 8));
  EXPECT_EQ(seen[2].get<cr::ClientHttpRead>().query.at("a").as_string(), "1");
}

TEST(LinkFile, RoundTripAndBrokenFiles) {
  TempDir t;
  // A missing file is a success without a value, so the outer result is read through first and the
  // inner optional is tested.
  EXPECT_FALSE(*load_link_json(t.path));
  EXPECT_TRUE(remove_link_json(t.path));
  LinkFile link{false, LinkMode::Embedded, 1, "http://127.0.0.1:1", "dev", "PC", "secret-token"};
  ASSERT_TRUE(save_link_json(t.path, link));
  std::ifstream in(t.path / "link.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("secret-token"), std::string::npos);  // stored protected
  EXPECT_NE(text.find("qvprot1:"), std::string::npos);
  struct stat st{};
  // Saving the link also creates the key file beside it, which the test never writes itself.
  ASSERT_EQ(stat((t.path / "core-secret.key").c_str(), &st), 0);
  // The mask leaves only the permission bits: read and write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = load_link_json(t.path);
  ASSERT_TRUE(back && *back);
  // The whole record is equal again, so loading has turned the protected token back into its plain
  // form.
  EXPECT_EQ(**back, link);

  struct Case {
    const char* text;
    bool reads;
  };
  // The first row has a token without the "qvprot1:" mark, which is taken as it stands, and an
  // unknown member, which is ignored. The others lack the token, have another format number, hold
  // a marked token that cannot be restored, or are not JSON.
  const Case cases[] = {
      {R"({"format":1,"server_url":"u","device_id":"d","device_name":"n","token":"plain","extra":1})", true},
      {R"({"format":1,"server_url":"u","device_id":"d","device_name":"n"})", false},
      {R"({"format":2,"server_url":"u","device_id":"d","device_name":"n","token":"t"})", false},
      {R"({"format":1,"server_url":"u","device_id":"d","device_name":"n","token":"qvprot1:AAAA"})", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    TempDir d;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the load.
    std::ofstream(d.path / "link.json") << c.text;
    auto r = load_link_json(d.path);
    // Even an unreadable file gives a success, only without a value.
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->has_value(), c.reads) << c.text;
    if (c.reads) {
      // The text names neither mode nor revoked, so these are the values used when the members are
      // absent.
      EXPECT_EQ((*r)->mode, LinkMode::Remote);
      EXPECT_FALSE((*r)->revoked);
      EXPECT_EQ((*r)->token, "plain");
    } else {
      EXPECT_FALSE(fs::exists(d.path / "link.json")) << c.text;  // set aside
    }
  }
}

TEST(Readiness, PhasesAndWaiters) {
  auto core = make_core();
  // Puts a link status into the state through change_memory, the way each phase below is reached.
  auto status = [&](LinkStatus v) {
    core->change_memory([&](CoreState& s) {
      s.link = v;
      return true;
    });
  };
  const LinkStatus offline = LinkOffline{};
  // No link file: nothing to wait for.
  EXPECT_EQ(wait_startup_ready(*core, ReadinessFor::Connections), ReadinessPhase::NotConnected);
  // With a link set, offline without a reason counts as still pending; before this line the same
  // wait ended at once as not connected.
  core->set_current_link(LinkFile{false, LinkMode::Remote, 1, "u", "d", "n", "t"});
  status(offline);
  auto r = core->store().read([&](const CoreState& s) { return startup_readiness(*core, s.link); });
  EXPECT_EQ(r.link_phase, ReadinessPhase::Pending);

  // A waiter for the connection list blocks through "connected" until the list arrives.
  ReadinessPhase got = ReadinessPhase::Pending;
  // The thread writes got without a lock, so it may be read only after the join.
  std::thread waiter([&] { got = wait_startup_ready(*core, ReadinessFor::Connections); });
  core->mark_connected();
  status(LinkConnected{});
  // The link wait is already over while the connection wait is not: the same state is Connected
  // for one and AwaitingConnections for the other.
  EXPECT_EQ(wait_startup_ready(*core, ReadinessFor::Link), ReadinessPhase::Connected);
  r = core->store().read([&](const CoreState& s) { return startup_readiness(*core, s.link); });
  EXPECT_EQ(r.connections_phase, ReadinessPhase::AwaitingConnections);
  core->store_connections({json::Value("c1")});
  waiter.join();
  EXPECT_EQ(got, ReadinessPhase::Connected);

  // Offline with a reason, then shutdown: not connected.
  LinkOffline with_reason;
  // An empty error is enough: having a reason at all is what turns offline from pending into a
  // final answer.
  with_reason.reason = CoreError{};
  status(with_reason);
  EXPECT_EQ(wait_startup_ready(*core, ReadinessFor::Link), ReadinessPhase::NotConnected);
  status(offline);
  std::thread blocked([&] { got = wait_startup_ready(*core, ReadinessFor::Link); });
  // Gives the thread time to enter its wait, so that the shutdown has a blocked waiter to release.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  core->shut_down();
  blocked.join();
  // The variable still held Connected from the first waiter, so this value must come from the
  // second.
  EXPECT_EQ(got, ReadinessPhase::NotConnected);
}

// Has an updater whose install fails, which takes the restart past the check for an installer and
// into the failed state.
class UpdatingHost : public ShellHost {
 public:
  bool has_updater() const override { return true; }
  Result<void, std::string> install_update_and_restart() override { return Err(std::string("disk is full")); }
};

TEST(UpdateStatus, PublishesChangesAndRestarts) {
  auto core = make_core();
  int events = 0;
  core->events().add_event_sink([&](const CoreEvent&) { ++events; });
  auto restart = [&] { return run_core_request(*core, CoreRequest(cr::UpdateRestart{})); };
  EXPECT_EQ(restart().error().id, "DESK_UPDATE_STATUS_UNAVAILABLE");
  const UpdateStatus downloading = UpdateDownloading{"1.0", "1.1"};
  set_update_status(*core, downloading);
  // Setting an equal status again publishes nothing, hence one event for two calls.
  set_update_status(*core, downloading);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(restart().error().id, "DESK_UPDATE_RESTART_NOT_READY");
  set_update_status(*core, UpdateReady{"1.0", "1.1", {}});
  // The status is ready now, but no host with an updater has been set yet.
  EXPECT_EQ(restart().error().id, "DESK_UPDATE_INSTALLER_UNAVAILABLE");
  core->set_host(std::make_shared<UpdatingHost>());
  EXPECT_EQ(restart().error().id, "DESK_UPDATE_INSTALL_FAILED");
  const UpdateStatus status = core->store().read([](const CoreState& s) { return s.update; });
  // The failed status keeps both versions from the ready one and takes the host's text as its
  // reason.
  EXPECT_EQ(codec::to_text(status), R"({"state":"failed","current_version":"1.0","version":"1.1","reason":"disk is full"})");
  // A failed install leaves the ready state, so another restart is refused before the host is
  // asked.
  EXPECT_EQ(restart().error().id, "DESK_UPDATE_RESTART_NOT_READY");
}

TEST(Shutdown, OrderedAndOnce) {
  NullWriter* writer = nullptr;
  auto core = make_core(&writer);
  std::vector<std::string> steps;
  core->add_shutdown_step([&](bool on_exit) { steps.push_back(on_exit ? "exit" : "drop"); });
  ASSERT_TRUE(run_core_request(*core, *cr::read_core_request(*json::parse(R"({"op":"workspace.create","name":"W"})"))));
  // Counted after the request, so that a write made by creating the workspace is not taken for one
  // made by the shutdown.
  const int before = writer->writes;
  auto gen = core->link_generation();
  core->shut_down(true);
  // The second call changes nothing: the one step recorded is "exit" from the first call, and the
  // link generation rises by one, not two.
  core->shut_down(false);
  EXPECT_EQ(steps, std::vector<std::string>{"exit"});
  EXPECT_TRUE(core->shutting_down());
  EXPECT_EQ(core->link_generation(), gen + 1);
  EXPECT_EQ(writer->writes, before);  // nothing was pending
}

}  // namespace
}  // namespace qv::core
