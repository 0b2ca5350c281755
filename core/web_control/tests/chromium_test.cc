// The table of reads and acts through a real headless chromium: once over its DevTools protocol, and
// once through the page helper's scripts (run by chromium's evaluation), which is what views that only
// run scripts get. A browser that cannot start for want of threads or descriptors says so and leaves
// nothing of itself behind.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "core/web_control/chromium.h"
#include "core/web_control/script_channel.h"
#include "core/web_control/tests/control_cases.h"
#include "core/web_control/tests/test_site.h"
#include "platform/json/writer.h"
#include "platform/testing/resource_limits.h"

namespace qv::web_control {
namespace {

// Pictures of a chromium page: always shown.
struct PagePictures : ViewPictures {
  ChromiumPage& page;
  explicit PagePictures(ChromiumPage& p) : page(p) {}
  // A failed screenshot goes back as the error, so a success here holds a picture and not an empty
  // optional.
  Result<std::optional<std::string>, std::string> capture() override {
    QV_TRY_ASSIGN(auto png, page.screenshot());
    return std::optional<std::string>(std::move(png));
  }
  std::optional<bool> visible() override { return true; }
  Result<void, std::string> freeze() override { return Ok(); }
  Result<void, std::string> unfreeze() override { return Ok(); }
  Result<void, std::string> show() override { return Ok(); }
  Result<void, std::string> hide() override { return Ok(); }
};

// Starts a browser and opens one page for each test. Where the binary is missing SetUp skips, and
// a failed start or page is fatal, so a test body runs only with page_ set and may dereference it.
// TearDown still runs after a skip, when both pointers are null.
class ChromiumChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    auto started = Chromium::start();
    ASSERT_TRUE(started) << started.error();
    browser_ = std::move(*started);
    auto page = browser_->open_page();
    ASSERT_TRUE(page) << page.error();
    page_ = std::move(*page);
  }
  void TearDown() override {
    // The page goes first, while the browser that opened it still exists.
    page_.reset();
    browser_.reset();
  }
  // The function captures the fixture, so it must not outlive the test. Its assertion returns from
  // the lambda alone: after a failed navigation the failure is recorded and the caller goes on.
  std::function<void(const std::string&)> opener() {
    return [this](const std::string& url) {
      auto opened = page_->navigate(url);
      ASSERT_TRUE(opened) << opened.error();
    };
  }
  testing::TestSite site_;
  std::unique_ptr<Chromium> browser_;
  std::unique_ptr<ChromiumPage> page_;
};

TEST_F(ChromiumChannels, DevToolsProtocolRunsTheTable) {
  PagePictures pictures(*page_);
  testing::ChannelUnderTest channel{*page_, &pictures, opener(), "w-devtools"};
  testing::run_control_cases(channel, site_);
}

TEST_F(ChromiumChannels, PageHelperScriptsRunTheTable) {
  // The page's value is written back to JSON text, the form ScriptDevTools expects from its
  // evaluator. No id counter is passed, so node ids run on in the channel's own one, which lives
  // through the whole table.
  ScriptDevTools scripts([this](const std::string& script) -> Result<std::string, std::string> {
    QV_TRY_ASSIGN(auto value, page_->evaluate(script));
    return json::to_string(value);
  });
  // Without pictures the picture case of the table returns early.
  testing::ChannelUnderTest channel{scripts, nullptr, opener(), "w-scripts"};
  testing::run_control_cases(channel, site_);
}

TEST_F(ChromiumChannels, CallsThatFailOrAreUnknown) {
  opener()(site_.url(testing::kOtherPage));
  auto unknown = page_->call("DOM.resolveNode", json::Value::object({{"backendNodeId", 987654}}));
  EXPECT_FALSE(unknown);
  ScriptDevTools scripts([this](const std::string& script) -> Result<std::string, std::string> {
    QV_TRY_ASSIGN(auto value, page_->evaluate(script));
    return json::to_string(value);
  });
  EXPECT_FALSE(scripts.call("DOM.resolveNode", json::Value::object({{"backendNodeId", 987654}})));
  // Page.navigate has to be refused here, even though the browser's own protocol knows it.
  EXPECT_FALSE(scripts.call("Page.navigate", json::Value::object({{"url", "about:blank"}})));
  // An exception in the page is an answer and not a failed call: the result arrives and carries
  // exceptionDetails.
  auto threw = scripts.call("Runtime.evaluate", json::Value::object({{"expression", "(() => { throw new Error('x'); })()"}}));
  ASSERT_TRUE(threw) << threw.error();
  EXPECT_NE(threw->find("exceptionDetails"), nullptr);
}

// The count includes the descriptor the iterator itself holds on the folder. It is there in both
// counts that are compared, so it cancels out.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(ChromiumStart, AStartShortOfThreadsOrDescriptorsFailsAndLeavesNothingBehind) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "the sanitizers need threads and descriptors of their own";
  // The browser's profile folders go to a temporary folder of this test alone.
  const std::filesystem::path temp = std::filesystem::temp_directory_path() / ("qv-chromium-start-" +
                                                                               std::to_string(::getpid()));
  std::filesystem::create_directories(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  struct Fault {
    const char* name;
    std::function<Result<std::function<void()>, std::string>()> set;  // answers what lifts it
    const char* reason;
  };
  const Fault faults[] = {
      {"no thread",
       []() -> Result<std::function<void()>, std::string> {
         // The limit is held through a shared pointer because a std::function must be copyable;
         // its copies then lift one and the same limit.
         auto limit = test_support::ThreadLimit::set(::getpid(), 0);
         if (!limit) return Err(limit.error());
         auto held = std::make_shared<test_support::ThreadLimit>(std::move(*limit));
         return std::function<void()>([held] { held->lift(); });
       },
       "fork: "},
      {"no descriptor",
       []() -> Result<std::function<void()>, std::string> {
         auto limit = test_support::DescriptorLimit::set(::getpid(), 0);
         if (!limit) return Err(limit.error());
         auto held = std::make_shared<test_support::DescriptorLimit>(std::move(*limit));
         return std::function<void()>([held] { held->lift(); });
       },
       "pipe: "},
      {"two descriptors",
       []() -> Result<std::function<void()>, std::string> {
         // The expected error still comes from a pipe. Whatever the start had opened by then must
         // be closed again for the count below to match.
         auto limit = test_support::DescriptorLimit::set(::getpid(), 2);
         if (!limit) return Err(limit.error());
         auto held = std::make_shared<test_support::DescriptorLimit>(std::move(*limit));
         return std::function<void()>([held] { held->lift(); });
       },
       "pipe: "},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const std::size_t before = open_descriptors();
    // Kept outside the block so that the result can be checked after the limit is lifted: counting
    // descriptors needs one of its own to list the folder.
    std::optional<Result<std::unique_ptr<Chromium>, std::string>> started;
    {
      auto lift = fault.set();
      if (!lift) GTEST_SKIP() << lift.error();
      started.emplace(Chromium::start(Chromium::Options{"/bin/true"}));
      (*lift)();
    }
    ASSERT_FALSE(*started);
    // rfind from position 0 tests a prefix: the message must begin with the call that failed.
    EXPECT_EQ(started->error().rfind(fault.reason, 0), 0u) << started->error();
    EXPECT_EQ(open_descriptors(), before);
    // A failed start must also have removed any profile folder it made.
    EXPECT_TRUE(std::filesystem::is_empty(temp));
  }
  ::unsetenv("TMPDIR");
  std::filesystem::remove_all(temp);
}

}  // namespace
}  // namespace qv::web_control
