/*
 * Runs the updater against a loopback HTTP server with real minisign keys and signatures. The
 * fixture signs one small installer, tests publish manifests and files by name through `serve`,
 * and an Updater from `make` reports each status and each installed payload into the fixture's
 * vectors. The server's handler takes `mu_` for `files_` and `requests_`, while `statuses_` and
 * `installed_` have no lock. Tests that use those two therefore call `check_once` themselves, and
 * the two that call `start` collect statuses in a vector of their own.
 */
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "contract/codec/codec.h"
#include "platform/http/router.h"
#include "platform/http/runtime.h"
#include "platform/http/server.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/line_program.h"
#include "platform/testing/resource_limits.h"
#include "platform/testing/temp_dir.h"
#include "platform/text/base64.h"

namespace qv::shell {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterEndpoints, PlaceholdersAlsoPercentEncoded) {
  UpdaterSettings s;
  s.current_version = "0.6.132";
  s.bundle_type = "deb";
  EXPECT_EQ(expand_endpoint("https://h/u?p={{target}}&a={{arch}}&b={{bundle_type}}&v={{current_version}}", s),
            "https://h/u?p=linux&a=x86_64&b=deb&v=0.6.132");
  // %7B and %7D are percent-encoded braces, so `%7B%7Btarget%7D%7D` has to expand just as
  // `{{target}}` does.
  EXPECT_EQ(expand_endpoint("https://h/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D", s), "https://h/linux/0.6.132");
}

// A file that cannot be opened reads as an empty string rather than as an error.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The public key setting and the manifest's signature both carry the whole minisign text file,
// comment lines included, wrapped in base64.
std::string b64(const std::string& s) { return qv::text::base64_encode(s); }

// Whether the program ran and ended well; what it says is dropped.
bool run(std::vector<std::string> argv) {
  test_support::ProgramOptions options;
  options.quiet = true;
  return test_support::run_program(std::move(argv), {}, options).status == 0;
}

// Keys and signatures made by minisign itself, served by a loopback manifest server.
class UpdaterRelease : public ::testing::Test {
 protected:
  // Keys come first, then the signatures made with them, then the server. A skip or a failed
  // assertion here keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    if (!test_support::on_path("minisign")) GTEST_SKIP() << "minisign is not installed";
    // sodium_init answers 0 the first time, 1 when it was already initialised and -1 on failure,
    // so anything from 0 up is good.
    ASSERT_EQ(sodium_init() >= 0, true);
    const fs::path d = dir_.path;
    // -W makes a key without a password; otherwise minisign would wait for one at a prompt.
    ASSERT_TRUE(run({"minisign", "-G", "-W", "-p", (d / "pub").string(), "-s", (d / "sec").string()}));
    installer_ = "#!/bin/sh\necho installing 0.6.134\n";
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // minisign signs them.
    std::ofstream(d / "installer", std::ios::binary) << installer_;
    // Prehashed (the default) and legacy signatures of the same file.
    ASSERT_TRUE(run({"minisign", "-S", "-s", (d / "sec").string(), "-m", (d / "installer").string(), "-x",
                     (d / "sig-prehashed").string(), "-t", "release"}));
    ASSERT_TRUE(run({"minisign", "-S", "-l", "-s", (d / "sec").string(), "-m", (d / "installer").string(), "-x",
                     (d / "sig-legacy").string(), "-t", "release"}));
    public_key_ = b64(read(d / "pub"));

    http::Router router;
    router.route("/{name}", "GET", [this](http::Request& r) -> http::Task<http::Response> {
      std::string name(*r.param("name"));
      // Held to the end of the handler, which has no co_await and so never suspends with the lock
      // taken.
      std::lock_guard lock(mu_);
      // Recorded before the lookup, so a request answered with 404 counts as well.
      requests_.push_back(name + " accept=" + std::string(r.headers.get("accept").value_or("")));
      auto it = files_.find(name);
      if (it == files_.end()) co_return http::Response::empty(404);
      if (it->second.first == 204) co_return http::Response::empty(204);
      http::Response out = http::Response::text(it->second.first, it->second.second);
      co_return out;
    });
    auto server = http::Server::start(runtime_, std::make_shared<const http::Router>(std::move(router)));
    ASSERT_TRUE(server);
    server_ = std::move(*server);
  }
  // Members are destroyed in reverse order, so `mu_`, `files_` and `requests_` would go before
  // `server_`; it is stopped here while the handler can still use them. `server_` is null when
  // SetUp skipped or failed early.
  void TearDown() override {
    if (server_) server_->stop();
  }

  // Serving a name again replaces its earlier answer, which lets a loop publish a new latest.json
  // each round.
  void serve(const std::string& name, int status, std::string body) {
    std::lock_guard lock(mu_);
    files_[name] = {status, std::move(body)};
  }
  std::string url(const std::string& name) { return server_->url() + "/" + name; }

  // `sig_file` names a signature file in the temp dir, not the signature itself. A null `changes`
  // leaves that member out of the manifest altogether.
  std::string manifest(const std::string& version, const std::string& sig_file, json::Value changes = json::Value()) {
    json::Value platform = json::Value::object({{"url", json::Value(url("installer.bin"))},
                                                {"signature", json::Value(b64(read(dir_.path / sig_file)))}});
    json::Value m = json::Value::object({{"version", json::Value(version)},
                                         {"notes", json::Value("notes")},
                                         {"platforms", json::Value::object({{"linux-x86_64", platform}})}});
    if (!changes.is_null()) m.append_member("changes", changes);
    return json::to_string(m);
  }

  // Both callbacks capture the fixture, so the Updater must not outlive the test. The public key
  // is the real one, and a test varies only the endpoints and what they serve.
  Updater make(std::vector<std::string> endpoints) {
    UpdaterSettings s;
    s.endpoints = std::move(endpoints);
    s.public_key = public_key_;
    s.current_version = "0.6.132";
    // The bytes are recorded before the failure is decided, and `install_fails_` is read at
    // install time, so it can be set after `make` too. The error has two lines on purpose.
    s.install = [this](const std::string& bytes) -> Result<void, std::string> {
      installed_.push_back(bytes);
      if (install_fails_) return Err(std::string("exec failed\nwith two lines"));
      return Ok();
    };
    return Updater(std::move(s), [this](core::UpdateStatus v) { statuses_.push_back(codec::to_text(v)); });
  }

  test_support::TempDir dir_{"qv-updater"};
  // Declared before `server_`, so it is destroyed after the server that runs on it.
  http::Runtime runtime_{2};
  std::unique_ptr<http::Server> server_;
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> files_;
  std::vector<std::string> requests_;
  std::string installer_;
  std::string public_key_;
  std::vector<std::string> statuses_;
  std::vector<std::string> installed_;
  bool install_fails_ = false;
};

TEST_F(UpdaterRelease, GoodSignatureIsPreparedAndInstalledOnce) {
  for (const char* sig : {"sig-prehashed", "sig-legacy"}) {
    statuses_.clear();
    installed_.clear();
    json::Value changes = json::Value::array();
    // Running 0.6.132 and offered 0.6.134, only versions above the first and up to the second are
    // shown: 0.6.130 and 0.6.135 drop out, and 0.6.134 comes before 0.6.133 although listed later.
    // Items are trimmed, and the blank one disappears.
    for (const char* v : {"0.6.130", "0.6.133", "0.6.135", "0.6.134", "0.6.134"})
      changes.push_back(json::Value::object(
          {{"version", json::Value(v)},
           {"items", json::Value::array({json::Value(std::string("  change of ") + v + " "), json::Value(" ")})}}));
    // The second 0.6.134 entry differs, so that "the first one counts" is visible.
    changes.items().back() = json::Value::object({{"version", json::Value("0.6.134")},
                                                  {"items", json::Value::array({json::Value("second")})}});
    serve("latest.json", 200, manifest("0.6.134", sig, changes));
    serve("installer.bin", 200, installer_);
    Updater u = make({url("latest.json")});
    EXPECT_TRUE(u.check_once()) << sig;
    // One status for the download and one for the result; constructing the Updater reports
    // nothing.
    ASSERT_EQ(statuses_.size(), 2u);
    EXPECT_EQ(statuses_[0], R"({"state":"downloading","current_version":"0.6.132","version":"0.6.134"})");
    EXPECT_EQ(statuses_[1],
              R"({"state":"ready","current_version":"0.6.132","version":"0.6.134","changes":[)"
              R"({"version":"0.6.134","items":["change of 0.6.134"]},{"version":"0.6.133","items":["change of 0.6.133"]}]})");
    EXPECT_TRUE(u.has_update());
    EXPECT_TRUE(u.install_and_restart());
    ASSERT_EQ(installed_.size(), 1u);
    EXPECT_EQ(installed_[0], installer_);
    // The first install used up the prepared update, so the second call is refused with a message
    // that none is ready, and the hook is not run again.
    auto again = u.install_and_restart();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "준비된 업데이트가 없습니다");
  }
  // The server's threads write `requests_`. The two entries checked come from the first round and
  // show a different Accept header for the manifest and the installer.
  std::lock_guard lock(mu_);
  EXPECT_EQ(requests_[0], "latest.json accept=application/json");
  EXPECT_EQ(requests_[1], "installer.bin accept=application/octet-stream");
}

TEST_F(UpdaterRelease, OneChangedByteIsRefused) {
  serve("latest.json", 200, manifest("0.6.134", "sig-prehashed"));
  std::string tampered = installer_;
  // Flips the lowest bit of the fourth byte, turning the 'b' of "/bin" into 'c'; the length stays
  // the same, so only the signature can tell.
  tampered[3] ^= 1;
  serve("installer.bin", 200, tampered);
  Updater u = make({url("latest.json")});
  EXPECT_FALSE(u.check_once());
  ASSERT_EQ(statuses_.size(), 2u);
  EXPECT_EQ(statuses_[1],
            R"({"state":"failed","current_version":"0.6.132","version":"0.6.134","reason":"서명이 맞지 않아 깔지 않았습니다"})");
  EXPECT_FALSE(u.has_update());
  EXPECT_EQ(u.install_and_restart().error(), "준비된 업데이트가 없습니다");
  EXPECT_TRUE(installed_.empty());
  // A signature by another key, and one that is not base64 at all.
  EXPECT_FALSE(minisign_verify(installer_, b64(read(dir_.path / "sig-legacy")), b64("untrusted comment: x\nRWQAAAAAAAAAAAAAAAA\n")));
  EXPECT_FALSE(minisign_verify(installer_, "%%%", public_key_));
  // The same installer, signature and key do verify together, so each refusal above comes from the
  // one argument that was changed.
  EXPECT_TRUE(minisign_verify(installer_, b64(read(dir_.path / "sig-legacy")), public_key_));
}

// A newer release whose entry has no signature (or one that is not text) is refused as unsigned, and its
// installer is not even fetched.
TEST_F(UpdaterRelease, AReleaseWithoutSignatureIsRefusedUnfetched) {
  serve("installer.bin", 200, installer_);
  // The null value stands for leaving the member out; 7.0 puts in a signature that is a number.
  for (json::Value signature : {json::Value(), json::Value(7.0)}) {
    json::Value entry = json::Value::object({{"url", json::Value(url("installer.bin"))}});
    if (!signature.is_null()) entry.append_member("signature", signature);
    serve("latest.json", 200,
          json::to_string(json::Value::object({{"version", json::Value("0.6.134")},
                                               {"platforms", json::Value::object({{"linux-x86_64", entry}})}})));
    statuses_.clear();
    requests_.clear();
    Updater u = make({url("latest.json")});
    EXPECT_FALSE(u.check_once());
    ASSERT_EQ(statuses_.size(), 2u);
    EXPECT_EQ(statuses_[1],
              R"({"state":"failed","current_version":"0.6.132","version":"0.6.134","reason":"서명이 맞지 않아 깔지 않았습니다"})");
    EXPECT_FALSE(u.has_update());
    std::lock_guard lock(mu_);
    // The installer is being served with 200, so its absence from the requests is the updater's
    // own decision.
    EXPECT_EQ(requests_, std::vector<std::string>{"latest.json accept=application/json"});
  }
}

TEST_F(UpdaterRelease, NoUpdateSameVersionAndFailures) {
  serve("none", 204, "");
  serve("same.json", 200, manifest("0.6.132", "sig-prehashed"));
  serve("broken.json", 200, "{not json");
  serve("error.json", 500, "oops");
  // installer.bin is not served in this test, so a download that follows this manifest gets a 404.
  serve("latest.json", 200, manifest("0.6.134", "sig-prehashed"));
  // Releases published for another platform only.
  auto elsewhere = [](const char* version) {
    json::Value entry = json::Value::object({{"url", json::Value("https://example.invalid/setup.exe")},
                                             {"signature", json::Value("c2ln")}});
    return json::to_string(json::Value::object(
        {{"version", json::Value(version)}, {"platforms", json::Value::object({{"windows-x86_64", entry}})}}));
  };
  serve("same-elsewhere.json", 200, elsewhere("0.6.132"));
  serve("older-elsewhere.json", 200, elsewhere("0.6.100"));
  serve("newer-elsewhere.json", 200, elsewhere("0.6.140"));
  const std::string idle = R"({"state":"idle","current_version":"0.6.132"})";
  {
    // A 204 settles the check: the newer release at the second endpoint is never looked at, and
    // the only status is idle.
    Updater u = make({url("none"), url("latest.json")});
    EXPECT_FALSE(u.check_once());
    EXPECT_EQ(statuses_, std::vector<std::string>{idle});
  }
  statuses_.clear();
  {
    Updater u = make({url("same.json")});
    EXPECT_FALSE(u.check_once());
    EXPECT_EQ(statuses_, std::vector<std::string>{idle});
  }
  // A release that is not newer is no update, also when it has no installer for this platform; a newer
  // one without an installer here makes the check fail.
  for (const char* name : {"same-elsewhere.json", "older-elsewhere.json"}) {
    SCOPED_TRACE(name);
    statuses_.clear();
    Updater u = make({url(name)});
    EXPECT_FALSE(u.check_once());
    EXPECT_EQ(statuses_, std::vector<std::string>{idle});
  }
  statuses_.clear();
  {
    Updater u = make({url("newer-elsewhere.json")});
    EXPECT_FALSE(u.check_once());
    ASSERT_EQ(statuses_.size(), 1u);
    auto v = json::parse(statuses_[0]);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("state")->as_string(), "failed");
    // The failure is not tied to a release, so version is present but null; a failed download,
    // checked last, does name its version.
    EXPECT_TRUE(v->find("version")->is_null());
  }
  statuses_.clear();
  {
    // One endpoint answers 500 and the other is not JSON. The failure is reported once, after both
    // were tried, not once per endpoint.
    Updater u = make({url("error.json"), url("broken.json")});
    EXPECT_FALSE(u.check_once());
    ASSERT_EQ(statuses_.size(), 1u);
    auto v = json::parse(statuses_[0]);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("state")->as_string(), "failed");
    EXPECT_TRUE(v->find("version")->is_null());
    EXPECT_TRUE(std::string(v->find("reason")->as_string()).starts_with("업데이트를 확인하지 못했습니다: "));
  }
  statuses_.clear();
  {
    // An unusable endpoint is passed over for the next one; the download then fails.
    Updater u = make({url("error.json"), url("latest.json")});
    EXPECT_FALSE(u.check_once());
    ASSERT_EQ(statuses_.size(), 2u);
    auto v = json::parse(statuses_[1]);
    EXPECT_EQ(v->find("version")->as_string(), "0.6.134");
    EXPECT_EQ(v->find("reason")->as_string(), "업데이트를 받지 못했습니다: the download answered with status 404");
  }
}

TEST_F(UpdaterRelease, ScheduleChecksAfterTheFirstDelayAndAgainEachInterval) {
  serve("none", 204, "");
  UpdaterSettings s;
  s.endpoints = {url("none")};
  s.public_key = public_key_;
  s.current_version = "0.6.132";
  s.first_delay = std::chrono::milliseconds(300);
  s.interval = std::chrono::milliseconds(200);
  // The callback can run on the updater's own thread, so `seen` needs a lock. Both are declared
  // outside the block so that they outlive the Updater.
  std::mutex m;
  std::vector<std::string> seen;
  {
    Updater u(std::move(s), [&](core::UpdateStatus v) {
      std::lock_guard lock(m);
      seen.push_back(codec::to_text(v));
    });
    u.start();
    {
      std::lock_guard lock(m);
      EXPECT_EQ(seen, std::vector<std::string>{R"({"state":"idle","current_version":"0.6.132"})"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    {
      // About 150 ms have passed, half of the first delay, so no check may have gone out yet.
      std::lock_guard lock(mu_);
      EXPECT_TRUE(requests_.empty());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  }  // the destructor ends the schedule
  std::lock_guard lock(mu_);
  // About 950 ms pass in all, so checks fall near 300, 500, 700 and 900 ms. The bounds around
  // those four leave room for a slow machine.
  EXPECT_GE(requests_.size(), 2u);
  EXPECT_LE(requests_.size(), 5u);
}

// With no thread for its checks the updater says so once and the shell runs on without it.
TEST_F(UpdaterRelease, NoThreadForTheChecksIsReportedAsAFailure) {
  serve("none", 204, "");
  UpdaterSettings s;
  s.endpoints = {url("none")};
  s.public_key = public_key_;
  s.current_version = "0.6.132";
  std::vector<std::string> seen;
  {
    Updater u(std::move(s), [&](core::UpdateStatus v) { seen.push_back(codec::to_text(v)); });
    // Set only after the server and the Updater exist, so that the refusal falls on the thread
    // `start` asks for.
    auto limit = test_support::ThreadLimit::set(::getpid(), 0);
    if (!limit) GTEST_SKIP() << limit.error();
    u.start();
  }
  ASSERT_EQ(seen.size(), 2u);
  // Searching backwards from position 0 makes this a test of the beginning only; the system's own
  // reason after it is left open.
  EXPECT_EQ(seen[1].rfind(R"({"state":"failed","current_version":"0.6.132","version":null,"reason":"the update check cannot be started: )", 0), 0u)
      << seen[1];
}

TEST_F(UpdaterRelease, AnInstallerThatDoesNotStartGivesOneLine) {
  serve("latest.json", 200, manifest("0.6.134", "sig-prehashed"));
  serve("installer.bin", 200, installer_);
  install_fails_ = true;
  Updater u = make({url("latest.json")});
  ASSERT_TRUE(u.check_once());
  auto r = u.install_and_restart();
  ASSERT_FALSE(r);
  // The line break in the hook's error becomes a space, keeping the message on one line.
  EXPECT_EQ(r.error(), "업데이트 설치를 시작하지 못했습니다: exec failed with two lines");
  // A failed install uses up the prepared update as well; another check is needed before a retry.
  EXPECT_FALSE(u.has_update());
}

}  // namespace
}  // namespace qv::shell
