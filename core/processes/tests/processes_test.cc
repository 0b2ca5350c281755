// Hosted programs on real children: consent asked once and remembered per key, the checks of a start,
// output read and acknowledged in order under back-pressure, input through the byte path, exit codes and the
// standard-error tail, a stop that ends the whole tree, and programs that follow the state.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/declarations/process_launch.h"
#include "core/data_runtime/client_blobs.h"
#include "core/linking/server_states.h"
#include "core/processes/processes_feature.h"
#include "core/processes/tests/processes_fixture.h"
#include "core/state/binary_ops.h"
#include "core/entry/dispatch.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_dir.h"

namespace qv::processes {
namespace {

namespace cr = core_request;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace processes_test;
using test_support::eventually;

TEST(Processes, ConsentAskedOnceAndRememberedByItsKey) {
  Fixture f;
  // With a declared command: one answer covers that program and environment whatever its arguments.
  auto first = f.start_answering(f.start_request("k1", "sh", "sh", {"-c", "echo one"}), true);
  const std::string h1 = f.started_handle(first);
  auto asked = f.wait_event("process.permission");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->at("scope").as_string(), "command");
  EXPECT_EQ(json::to_string(asked->at("spec")),
            R"({"name":"job","command":"sh","args":["-c","echo one"],"env":{"LANG":"C","PATH":"/usr/bin:/bin"}})");
  EXPECT_EQ(f.grants(), 1u);
  const std::size_t questions = f.event_count("process.permission");
  const std::string h2 = f.started_handle(f.run(cr::CoreRequest(f.start_request("k2", "sh", "sh", {"-c", "echo two"}))));
  EXPECT_EQ(f.event_count("process.permission"), questions) << "other arguments are not asked again";
  EXPECT_NE(h1, h2);
  EXPECT_EQ(f.drain(h2).first, "two\n");
  EXPECT_EQ(h1.size(), 36u);

  // Without one: declining is a reply, stores nothing, and any change of the declared program asks again.
  auto declined = f.start_answering(f.start_request("k3", "any", "echo", {"x"}), false);
  ASSERT_TRUE(declined);
  EXPECT_EQ(codec::to_text(declined->get<cr::reply::ProcessStart>().result), R"({"status":"cancelled"})");
  EXPECT_EQ(f.grants(), 1u);
  auto spec_scope = f.wait_event("process.permission", 0);
  const std::string h3 = f.started_handle(f.start_answering(f.start_request("k3", "any", "echo", {"x"}), true));
  EXPECT_EQ(f.drain(h3).first, "x\n");
  const std::size_t before = f.event_count("process.permission");
  auto other_args = f.start_answering(f.start_request("k4", "any", "echo", {"y"}), false);
  EXPECT_EQ(f.event_count("process.permission"), before + 1) << "a spec-scope grant covers only its exact spec";

  // Answers that find no question.
  cr::ProcessRespondPermission stray;
  stray.window_id = "win";
  stray.request_id = "00000000-0000-4000-8000-000000000000";
  stray.allow = true;
  EXPECT_EQ(id_of(f.run(cr::CoreRequest(stray)).error()), "PROCESS_RESPOND_REQUEST_MISSING");
}

TEST(Processes, StartChecksInOrder) {
  Fixture f;
  struct Case {
    cr::ProcessStart q;
    std::string id;
    std::string in_message;
  };
  auto q = [&](auto... a) { return f.start_request(a...); };
  std::vector<Case> cases = {
      {q("k", "sh", "sh", std::vector<std::string>{}, std::vector<std::string>{"tools", "files"}), "PROCESS_START_SERVICE_UNKNOWN", "files"},
      {q("k", "sh", "sh", std::vector<std::string>{}, std::vector<std::string>{}, "gone"), "PROCESS_START_WINDOW_MISSING", ""},
      {q("k", "hidden", "sh", std::vector<std::string>{}), "PROCESS_START_CLIENT_PERMISSION_UNDECLARED", "hidden"},
      {q("k", "nope", "sh", std::vector<std::string>{}), "PROCESS_START_PERMISSION_UNDECLARED", "nope"},
      {q("k", "sh", "sh.exe", std::vector<std::string>{}), "PROCESS_START_COMMAND_MISMATCH", "sh.exe"},
      {q("k", "sh", "/bin/sh", std::vector<std::string>{}), "PROCESS_START_COMMAND_MISMATCH", "/bin/sh"},
  };
  cases.push_back({q("k", "sh", "sh", std::vector<std::string>{}, std::vector<std::string>{"tools"}, "older"),
                   "PROCESS_START_SERVICE_VERSION_REQUIRED", ""});
  auto no_cwd = q("k", "sh", "sh", std::vector<std::string>{});
  no_cwd.cwd_permission = "elsewhere";
  cases.push_back({no_cwd, "FILE_ACCESS_PERMISSION_UNDECLARED", ""});
  for (auto& c : cases) {
    auto r = f.run(cr::CoreRequest(c.q));
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(id_of(r.error()), c.id);
    EXPECT_NE(r.error().message.find(c.in_message), std::string::npos) << r.error().message;
  }
  EXPECT_EQ(f.event_count("process.permission"), 0u) << "no question before the checks pass";

  // Without a connected link a start that asks for the tools still starts, without an address.
  {
    auto tools = f.start_request("t", "any", "true", {}, {"tools", "tools"});
    f.grant("any", *codec::from_value<decl::ProcessSpec>(tools.spec), false);
    auto r = f.run(cr::CoreRequest(tools));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(codec::to_text(std::get<cr::ProcessStarted>(r->get<cr::reply::ProcessStart>().result).services), R"({"tools":null})");
  }

  // Programs that cannot start, after consent.
  struct Spawn {
    std::string command;
    std::string id;
  };
  // A script whose interpreter is missing, or is not executable, is found but cannot be run.
  const fs::path work = fs::canonical(f.tmp.path / "work");
  std::ofstream(work / "not-executable") << "#!/bin/sh\n";
  std::ofstream(work / "lost-interpreter") << "#!/no/such/interpreter\n";
  std::ofstream(work / "refused-interpreter") << "#!" << (work / "not-executable").string() << "\n";
  for (const char* name : {"lost-interpreter", "refused-interpreter"})
    fs::permissions(work / name, fs::perms::owner_all, fs::perm_options::replace);
  for (const Spawn& s : {Spawn{"no-such-program-here", "PROCESS_START_COMMAND_NOT_FOUND"},
                         Spawn{"./missing-tool", "PROCESS_START_COMMAND_NOT_FOUND"},
                         Spawn{(work / "not-executable").string(), "PROCESS_START_COMMAND_NOT_FOUND"},
                         Spawn{(work / "lost-interpreter").string(), "PROCESS_START_SPAWN_NOT_FOUND"},
                         Spawn{(work / "refused-interpreter").string(), "PROCESS_START_SPAWN_PERMISSION_DENIED"}}) {
    auto start = f.start_request("k", "any", s.command, {});
    f.grant("any", *codec::from_value<decl::ProcessSpec>(start.spec), false);
    auto r = f.run(cr::CoreRequest(start));
    ASSERT_FALSE(r) << s.command;
    EXPECT_EQ(id_of(r.error()), s.id) << r.error().message;
    EXPECT_EQ(r.error().message.rfind(s.command, 0), 0u) << "the message starts with the command as written";
  }
}

// A command with a folder part is found in the working folder the window's permission gives, never in
// the core's own current folder, even when that holds a program by the same name.
TEST(Processes, ACommandWithAFolderPartIsFoundInTheWorkingFolder) {
  Fixture f;
  const fs::path work = fs::canonical(f.tmp.path / "work");
  const fs::path ours = f.tmp.path / "core-folder";
  fs::create_directories(work / "tools");
  fs::create_directories(ours);
  auto script = [](const fs::path& at, const std::string& says) {
    std::ofstream(at) << "#!/bin/sh\necho " << says << "\n";
    fs::permissions(at, fs::perms::owner_all, fs::perm_options::replace);
  };
  script(work / "local-tool", "from-work");
  script(work / "tools" / "nested", "nested-in-work");
  script(ours / "local-tool", "from-core-folder");
  script(ours / "only-here", "from-core-folder");
  struct Back {
    fs::path to = fs::current_path();
    ~Back() { fs::current_path(to); }
  } back;
  fs::current_path(ours);
  struct Case {
    std::string command;
    std::string output;  // empty: not found
  } cases[] = {
      {"./local-tool", "from-work\n"},
      {"tools/nested", "nested-in-work\n"},
      {"./tools/../local-tool", "from-work\n"},
      {"./only-here", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto q = f.start_request("k" + std::to_string(n++), "any", c.command, {});
    f.grant("any", *codec::from_value<decl::ProcessSpec>(q.spec), false);
    auto r = f.run(cr::CoreRequest(q));
    if (c.output.empty()) {
      ASSERT_FALSE(r) << c.command;
      EXPECT_EQ(id_of(r.error()), "PROCESS_START_COMMAND_NOT_FOUND") << c.command;
      continue;
    }
    ASSERT_TRUE(r) << c.command << ": " << r.error().message;
    const std::string handle = f.started_handle(std::move(r));
    EXPECT_EQ(f.drain(handle).first, c.output) << c.command;
  }
}

// A NUL byte cannot reach a program: the name would be cut short to another program and an argument or
// variable to other text. Such a start fails and runs nothing, whatever was granted.
TEST(Processes, TextWithANulByteStartsNothing) {
  Fixture f;
  const fs::path marker = fs::canonical(f.tmp.path / "work") / "ran";
  const std::string script = "echo ran > '" + marker.string() + "'";
  using Env = std::map<std::string, std::string>;
  struct Case {
    std::string command;
    std::vector<std::string> args;
    Env env;
    std::string id;
  } cases[] = {
      {std::string("sh\0x", 4), {"-c", script}, {}, "PROCESS_START_COMMAND_NOT_FOUND"},
      {std::string("/bin/sh\0x", 9), {"-c", script}, {}, "PROCESS_START_COMMAND_NOT_FOUND"},
      {"sh", {"-c", script, std::string("a\0b", 3)}, {}, "PROCESS_START_SPAWN_FAILED"},
      {"sh", {"-c", script}, {{"QV_VALUE", std::string("a\0b", 3)}}, "PROCESS_START_SPAWN_FAILED"},
      {"sh", {"-c", script}, {{std::string("QV\0NAME", 7), "v"}}, "PROCESS_START_SPAWN_FAILED"},
  };
  int n = 0;
  for (const Case& c : cases) {
    cr::ProcessStart q = f.start_request("nul" + std::to_string(n++), "any", c.command, c.args);
    decl::ProcessSpec spec = *codec::from_value<decl::ProcessSpec>(q.spec);
    for (const auto& [k, v] : c.env) spec.env[k] = v;
    json::Value v;
    codec::to_value(spec, v);
    q.spec = std::move(v);
    f.grant("any", spec, false);
    auto r = f.run(cr::CoreRequest(q));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(id_of(r.error()), c.id) << n << ": " << r.error().message;
    EXPECT_FALSE(fs::exists(marker)) << n;
  }
}

TEST(Processes, OutputHeldUntilAcknowledgedUnderBackPressure) {
  Fixture f;
  // About 10.4 MB of numbered lines: more than the 8 MiB held.
  const std::string h = f.start_granted("flood", "seq", {"1", "1400000"});
  constexpr std::uint64_t kFull = 8388608;
  auto settled_at = [&](std::uint64_t end) { return eventually([&] { return bool(f.read(h, end)); }); };
  ASSERT_TRUE(settled_at(kFull));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(id_of(f.read(h, kFull + 1).error()), "PROCESS_READ_CURSOR_INVALID") << "nothing past 8 MiB is held";
  auto r = f.read(h, 0, 1000000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bytes.size(), 65536u) << "a read gives at most 64 KiB";
  EXPECT_FALSE(r->exit) << "a child blocked on its output has not ended";

  // Acknowledging 1000 bytes lets the reader take at most 1000 more.
  const std::size_t readies = f.event_count("process.ready");
  ASSERT_TRUE(f.ack(h, 1000, json::Value::object({{"page", json::Value(1)}})));
  ASSERT_TRUE(settled_at(kFull + 1000));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(f.read(h, kFull + 1001));
  EXPECT_GT(f.event_count("process.ready"), readies);
  EXPECT_EQ(id_of(f.read(h, 999).error()), "PROCESS_READ_CURSOR_INVALID");
  EXPECT_EQ(id_of(f.ack(h, 999).error()), "PROCESS_ACK_CURSOR_INVALID");
  EXPECT_TRUE(f.ack(h, 1000)) << "acknowledging the same position again";

  cr::ProcessAttach attach;
  attach.window_id = "win";
  attach.key = "flood";
  auto attached = f.run(cr::CoreRequest(attach));
  ASSERT_TRUE(attached);
  const cr::ProcessAttachment& p = *attached->get<cr::reply::ProcessAttach>().process;
  EXPECT_EQ(p.after, 1000u);
  EXPECT_EQ(json::to_string(p.checkpoint), R"({"page":1})");
  EXPECT_TRUE(p.services.empty());
  EXPECT_FALSE(p.exit);

  // The rest, in order, to the end.
  std::string expected;
  for (int i = 1; i <= 1400000; ++i) expected += std::to_string(i) + "\n";
  std::string got = expected.substr(0, 1000);
  auto [rest, exit] = [&] {
    std::string out;
    std::uint64_t at = 1000;
    for (;;) {
      auto step = f.read(h, at);
      if (!step) return std::pair{out, json::Value()};
      out.append(step->bytes.begin(), step->bytes.end());
      at = step->next;
      (void)f.ack(h, at);
      if (step->bytes.empty() && step->exit) {
        json::Value written;
        codec::to_value(*step->exit, written);
        return std::pair{out, written};
      }
      if (step->bytes.empty()) std::this_thread::sleep_for(2ms);
    }
  }();
  got += rest;
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the output arrives whole and in order";
  EXPECT_EQ(json::to_string(exit), R"({"code":0})");
  EXPECT_EQ(id_of(f.read(h, 0, 10, "other").error()), "PROCESS_READ_HANDLE_MISSING") << "another window's handle";
}

TEST(Processes, InputThroughTheBytePathAndExits) {
  Fixture f;
  const std::string h = f.start_granted("cat", "cat", {});
  auto bytes = [&](std::string_view checkpoint, std::string_view input) {
    core::BinaryRequest b;
    b.operation = "process.write";
    b.window_id = "win";
    b.handle = h;
    std::string body = core::frame(checkpoint, input);
    b.body = body;
    return core::dispatch_binary_operation(*f.core, b);
  };
  ASSERT_TRUE(bytes(R"({"step":1})", "hello\n"));
  cr::ProcessWrite w;
  w.window_id = "win";
  w.handle = h;
  w.bytes = {'w', 'o', 'r', 'l', 'd', '\n'};
  ASSERT_TRUE(f.run(cr::CoreRequest(w)));
  // Bodies that are not a framed write.
  {
    core::BinaryRequest b;
    b.operation = "process.write";
    b.window_id = "win";
    b.handle = h;
    b.body = "ab";
    EXPECT_EQ(id_of(core::dispatch_binary_operation(*f.core, b).error()), "PROCESS_WRITE_HEADER_MISSING");
    std::string truncated("\0\0\0\x09{}", 6);
    b.body = truncated;
    EXPECT_EQ(id_of(core::dispatch_binary_operation(*f.core, b).error()), "PROCESS_WRITE_CHECKPOINT_TRUNCATED");
  }
  EXPECT_EQ(id_of(bytes("{oops", "x").error()), "PROCESS_WRITE_CHECKPOINT_JSON_INVALID");
  cr::ProcessCloseInput close;
  close.window_id = "win";
  close.handle = h;
  ASSERT_TRUE(f.run(cr::CoreRequest(close)));
  EXPECT_TRUE(f.run(cr::CoreRequest(close))) << "closing twice";
  EXPECT_EQ(id_of(bytes("null", "late").error()), "PROCESS_WRITE_INPUT_CLOSED");
  auto [out, exit] = f.drain(h);
  EXPECT_EQ(out, "hello\nworld\n") << "cat read the end of its input after what came before";
  EXPECT_EQ(json::to_string(exit), R"({"code":0})");

  cr::ProcessAttach attach;
  attach.window_id = "win";
  attach.key = "cat";
  auto attached = f.run(cr::CoreRequest(attach));
  EXPECT_EQ(json::to_string(attached->get<cr::reply::ProcessAttach>().process->checkpoint), R"({"step":1})");
  attach.key = "none";
  EXPECT_FALSE(f.run(cr::CoreRequest(attach))->get<cr::reply::ProcessAttach>().process) << "no process: null";

  // Exit codes, a death by signal, and the standard error tail.
  struct Ending {
    std::string script;
    std::string exit;
    std::size_t tail;
  };
  for (const Ending& e : {Ending{"exit 3", R"({"code":3})", 0}, Ending{"kill -9 $$", R"({"code":null})", 0},
                          Ending{"head -c 100000 /dev/zero | tr '\\0' e >&2; printf done", R"({"code":0})", 65536}}) {
    const std::string handle = f.start_granted("end " + e.script, "sh", {"-c", e.script});
    auto [text, how] = f.drain(handle);
    EXPECT_EQ(json::to_string(how), e.exit) << e.script;
    auto last = f.read(handle, text.size());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->stderr_tail.size(), e.tail) << e.script;
  }
  // A second start of an ended key replaces it with a new process.
  const std::string again = f.start_granted("cat", "cat", {});
  EXPECT_NE(again, h);
  EXPECT_EQ(id_of(f.read(h, 0).error()), "PROCESS_READ_HANDLE_MISSING");
}

TEST(Processes, StopEndsTheTreeAndTheStateStopsPrograms) {
  Fixture f;
  // A child that leaves a grandchild behind and ignores the polite signals.
  const std::string h = f.start_granted("tree", "sh", {"-c", "trap '' TERM HUP INT; sleep 1000 & echo $!; echo $$; wait"});
  std::string out;
  std::uint64_t at = 0;
  ASSERT_TRUE(eventually([&] {
    auto r = f.read(h, at);
    if (!r) return true;  // the read's failure shows below
    out.append(r->bytes.begin(), r->bytes.end());
    at = r->next;
    return std::count(out.begin(), out.end(), '\n') >= 2;
  })) << out;
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  const pid_t grandchild = std::stoi(out);
  const pid_t child = std::stoi(out.substr(out.find('\n') + 1));
  ASSERT_TRUE(process_alive(grandchild) && process_alive(child));
  const std::string same = f.started_handle(f.run(cr::CoreRequest(f.start_request("tree", "any", "sh", {"-c", "other"}))));
  EXPECT_EQ(same, h) << "a running key answers with its process";
  cr::ProcessStop stop;
  stop.window_id = "win";
  stop.handle = h;
  ASSERT_TRUE(f.run(cr::CoreRequest(stop)));
  EXPECT_FALSE(process_alive(grandchild));
  EXPECT_FALSE(process_alive(child));
  EXPECT_EQ(id_of(f.run(cr::CoreRequest(stop)).error()), "PROCESS_STOP_HANDLE_MISSING");
  EXPECT_EQ(id_of(f.read(h, 0).error()), "PROCESS_READ_HANDLE_MISSING");

  // Dropping a permission from the definition stops its programs; others keep running.
  const std::string kept = f.start_granted("keep", "sleep", {"1000"});
  auto old = f.start_request("old", "old", "sleep", {"1000"});
  f.grant("old", *codec::from_value<decl::ProcessSpec>(old.spec), false);
  const std::string dropped = f.started_handle(f.run(cr::CoreRequest(old)));
  std::string narrower = kDefinition;
  narrower.replace(narrower.find(R"(,"old"])"), 7, "]");
  ASSERT_TRUE(f.core->commit_state<bool>(core::CommitMode::Tracked, [&](core::CoreState& s) -> Result<bool, CoreError> {
    s.shared.app_versions = {core::testing::test_app_version("a", 1, narrower)};
    return true;
  }));
  EXPECT_EQ(id_of(f.read(dropped, 0).error()), "PROCESS_READ_HANDLE_MISSING");
  EXPECT_TRUE(f.read(kept, 0));

  // Closing the window stops its programs, removes its stored files and ends its open consent question as
  // cancelled.
  const fs::path blobs = runtime::client_blobs_dir(f.tmp.path / "data" / "server-states" / "local", "a", "win");
  fs::create_directories(blobs);
  std::ofstream(blobs / "kept.bin") << "x";
  const fs::path others = runtime::client_blobs_dir(f.tmp.path / "data" / "server-states" / "local", "a", "other");
  fs::create_directories(others);
  auto waiting = std::async(std::launch::async, [&] { return f.run(cr::CoreRequest(f.start_request("q", "any", "true", {}))); });
  auto asked = f.wait_event("process.permission");
  ASSERT_TRUE(asked);
  ASSERT_TRUE(f.core->commit_state<bool>(core::CommitMode::Tracked, [&](core::CoreState& s) -> Result<bool, CoreError> {
    std::erase_if(s.shared.windows, [](const core::AppWindow& w) { return w.id == "win"; });
    return true;
  }));
  auto cancelled = waiting.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(id_of(cancelled.error()), "PROCESS_START_PERMISSION_CANCELLED");
  cr::ProcessRespondPermission late;
  late.window_id = "win";
  late.request_id = std::string(asked->at("request_id").as_string());
  late.allow = true;
  EXPECT_EQ(id_of(f.run(cr::CoreRequest(late)).error()), "PROCESS_RESPOND_REQUEST_MISSING");
  EXPECT_EQ(id_of(f.read(kept, 0).error()), "PROCESS_READ_HANDLE_MISSING");
  EXPECT_FALSE(fs::exists(blobs));
  EXPECT_TRUE(fs::exists(others)) << "another window's files stay";
}

TEST(Processes, AChildGetsOurEnvironmentWithTheDeclaredVariablesOnTop) {
  // The declared variables are PATH and LANG (see the fixture): ours stay beside them, theirs win.
  const char* lang = std::getenv("LANG");
  const std::optional<std::string> saved_lang = lang ? std::optional<std::string>(lang) : std::nullopt;
  ::setenv("QV_TEST_OWN_VARIABLE", "kept", 1);
  ::setenv("LANG", "ko_KR.UTF-8", 1);
  {
    Fixture f;
    const std::string h =
        f.start_granted("env", "sh", {"-c", R"(printf '%s|%s|%s' "$QV_TEST_OWN_VARIABLE" "$LANG" "$PATH")"});
    auto [out, exit] = f.drain(h);
    EXPECT_EQ(out, "kept|C|/usr/bin:/bin");
    EXPECT_EQ(json::to_string(exit), R"({"code":0})");
  }
  ::unsetenv("QV_TEST_OWN_VARIABLE");
  if (saved_lang) ::setenv("LANG", saved_lang->c_str(), 1);
  else ::unsetenv("LANG");
}

TEST(Processes, TheProgramIsLookedUpOnOurSearchPathWhateverTheDeclaredPathSays) {
  // Two folders hold a program of the same name: ours is on this process's PATH, the other only on the
  // declared one. The declared PATH is what the child sees, never where its program is taken from.
  test_support::TempDir bins{"qv-processes-bins"};
  const fs::path ours = bins.path / "ours", declared = bins.path / "declared";
  for (const auto& [dir, text] : {std::pair{ours, "ours"}, std::pair{declared, "declared"}}) {
    fs::create_directories(dir);
    std::ofstream(dir / "qv-which") << "#!/bin/sh\nprintf '" << text << "|%s' \"$PATH\"\n";
    fs::permissions(dir / "qv-which", fs::perms::owner_all, fs::perm_options::replace);
  }
  std::ofstream(declared / "qv-declared-only") << "#!/bin/sh\necho ran\n";
  fs::permissions(declared / "qv-declared-only", fs::perms::owner_all, fs::perm_options::replace);
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", (ours.string() + ":/usr/bin:/bin").c_str(), 1);
  {
    Fixture f;
    const std::string declared_path = declared.string() + ":/usr/bin:/bin";
    auto start = [&](const std::string& key, const std::string& command) {
      auto q = f.start_request(key, "any", command, {});
      auto spec = *codec::from_value<decl::ProcessSpec>(q.spec);
      spec.env["PATH"] = declared_path;
      json::Value v;
      codec::to_value(spec, v);
      q.spec = std::move(v);
      f.grant("any", spec, false);
      return f.run(cr::CoreRequest(q));
    };
    struct Case {
      std::string command;
      std::string id;  // empty: it starts
      std::string output;
    };
    for (const Case& c : {Case{"qv-which", "", "ours|" + declared_path},
                          Case{"qv-declared-only", "PROCESS_START_COMMAND_NOT_FOUND", ""},
                          Case{(declared / "qv-which").string(), "", "declared|" + declared_path}}) {
      auto r = start(c.command, c.command);
      if (!c.id.empty()) {
        ASSERT_FALSE(r) << c.command;
        EXPECT_EQ(id_of(r.error()), c.id) << r.error().message;
        continue;
      }
      ASSERT_TRUE(r) << c.command << ": " << r.error().message;
      auto [out, exit] = f.drain(f.started_handle(std::move(r)));
      EXPECT_EQ(out, c.output) << c.command;
    }
  }
  ::setenv("PATH", saved.c_str(), 1);
}

TEST(Processes, TheEndIsReportedOnceTheOutputIsRead) {
  Fixture f;
  // A child whose last output waits in its pipe behind a full queue has not ended for the window yet.
  constexpr std::uint64_t kFull = 8388608, kTotal = kFull + 32768;
  const std::string h = f.start_granted("tail", "head", {"-c", std::to_string(kTotal), "/dev/zero"});
  ASSERT_TRUE(eventually([&] { return bool(f.read(h, kFull)); }, 60s)) << "the queue never filled";
  // Time for a wrong end report to show; none may come while output waits.
  std::this_thread::sleep_for(300ms);
  auto held = f.read(h, kFull);
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->exit) << "the end waits for the output still in the pipe";
  auto [out, exit] = f.drain(h);
  EXPECT_EQ(out.size(), kTotal);
  EXPECT_EQ(json::to_string(exit), R"({"code":0})");

  // A child that writes nothing is announced once, after its end; standard error alone announces nothing.
  auto readies_of = [&](const std::string& handle) {
    std::lock_guard lock(f.mu);
    std::size_t n = 0;
    for (const auto& e : f.events)
      if (e.at("event").as_string() == "process.ready" && e.at("handle").as_string() == handle) ++n;
    return n;
  };
  const std::string quiet = f.start_granted("quiet", "sh", {"-c", "echo only-errors >&2"});
  auto [nothing, quiet_exit] = f.drain(quiet);
  EXPECT_EQ(nothing, "");
  EXPECT_EQ(json::to_string(quiet_exit), R"({"code":0})");
  // The end is recorded before it is announced: a read may see it a moment before the announcement.
  // Stopping the ended program waits for its thread, after which nothing more is announced.
  EXPECT_TRUE(eventually([&] { return readies_of(quiet) > 0; }));
  cr::ProcessStop stop;
  stop.window_id = "win";
  stop.handle = quiet;
  ASSERT_TRUE(f.run(cr::CoreRequest(stop)));
  EXPECT_EQ(readies_of(quiet), 1u);
}

TEST(Processes, ShutdownEndsQuestionsAndEveryProgram) {
  Fixture f;
  const std::string h = f.start_granted("sleeper", "sh", {"-c", "echo $$; exec sleep 1000"});
  std::string out;
  ASSERT_TRUE(eventually([&] {
    auto r = f.read(h, 0);
    if (r) out.assign(r->bytes.begin(), r->bytes.end());
    return !r || out.find('\n') != std::string::npos;
  })) << out;
  ASSERT_NE(out.find('\n'), std::string::npos) << out;
  const pid_t pid = std::stoi(out);
  auto waiting = std::async(std::launch::async, [&] { return f.run(cr::CoreRequest(f.start_request("q", "any", "true", {}))); });
  ASSERT_TRUE(f.wait_event("process.permission"));
  f.core->shut_down();
  auto ended = waiting.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(id_of(ended.error()), "PROCESS_START_PERMISSION_CANCELLED");
  EXPECT_FALSE(process_alive(pid));
}

// The stop's first step alone (a host that lets its requests in flight end before the shutdown) answers
// the open question as cancelled; the running program stays until the shutdown itself, and a start that
// would ask once the stop has begun asks no one.
TEST(Processes, ABeginningStopEndsTheQuestionsAndAsksNoMore) {
  Fixture f;
  auto waiting = std::async(std::launch::async, [&] { return f.run(cr::CoreRequest(f.start_request("q", "any", "true", {}))); });
  ASSERT_TRUE(f.wait_event("process.permission"));
  f.core->begin_shut_down();
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready) << "the question waits on through the stop";
  auto ended = waiting.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(id_of(ended.error()), "PROCESS_START_PERMISSION_CANCELLED");
  const std::size_t asked = f.event_count("process.permission");
  auto late = f.run(cr::CoreRequest(f.start_request("r", "any", "true", {})));
  ASSERT_FALSE(late);
  EXPECT_EQ(id_of(late.error()), "PROCESS_START_PERMISSION_CANCELLED");
  EXPECT_EQ(f.event_count("process.permission"), asked);
  f.core->shut_down();
}

TEST(Processes, LeavingAServerAndUnlinking) {
  Fixture f;
  core::LinkFile remote;
  remote.server_url = "https://far.test";
  remote.token = "t";
  f.core->set_current_link(remote);
  const std::string h = f.start_granted("sleeper", "sh", {"-c", "exec sleep 1000"});
  ASSERT_FALSE(h.empty());
  // Leaving the server ends an open question as cancelled; the program runs on.
  auto waiting = std::async(std::launch::async, [&] { return f.run(cr::CoreRequest(f.start_request("q", "any", "true", {}))); });
  ASSERT_TRUE(f.wait_event("process.permission"));
  for (const auto& step : f.core->device_event_hooks().leaving_server) step();
  auto ended = waiting.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(id_of(ended.error()), "PROCESS_START_PERMISSION_CANCELLED");
  EXPECT_TRUE(f.read(h, 0));
  // Unlinked, the program belongs to the folder of the server that was left until it is moved over.
  const fs::path far_folder = linking::server_state_dir(*f.core, f.tmp.path / "data");
  f.core->set_current_link(std::nullopt);
  EXPECT_FALSE(f.read(h, 0));
  for (const auto& step : f.core->device_event_hooks().unlinked) step(far_folder);
  EXPECT_TRUE(f.read(h, 0));
  cr::ProcessStop stop;
  stop.window_id = "win";
  stop.handle = h;
  EXPECT_TRUE(f.run(cr::CoreRequest(stop)));
}

}  // namespace
}  // namespace qv::processes
