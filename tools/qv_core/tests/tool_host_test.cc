// The command-line core's host: addresses go to the desktop's default handler (here, with no desktop
// handler known, xdg-open and its $BROWSER), the pickers answer as cancelled, and --web-origin takes
// origins only.
#include "tools/qv_core/tool_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/temp_dir.h"

namespace qv::tool {
namespace {

namespace fs = std::filesystem;
using qv::test_support::TempDir;

// A desktop that knows no handler for any address: empty XDG folders and no display.
struct BareDesktop {
  TempDir tmp;
  fs::path opened = tmp.path / "opened.txt";
  BareDesktop() {
    for (const char* name : {"data", "data-dirs", "config", "config-dirs"}) fs::create_directories(tmp.path / name);
    setenv("XDG_DATA_HOME", (tmp.path / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (tmp.path / "data-dirs").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp.path / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (tmp.path / "config-dirs").c_str(), 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"})
      unsetenv(name);
  }
  // $BROWSER: a script that writes the address it was given.
  void recording_browser() {
    const fs::path script = tmp.path / "browser.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("BROWSER", script.c_str(), 1);
  }
  std::string seen() const {
    std::ifstream in(opened);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(ToolHost, AddressesGoToTheBrowserTheDesktopNames) {
  BareDesktop desktop;
  desktop.recording_browser();
  ToolHost host;
  // The address travels as one argument, whatever it holds.
  const std::string url = "https://login.example/authorize?a=1&b='x';$(id)";
  auto opened = host.open_url(url);
  ASSERT_TRUE(opened.ok()) << opened.error().text;
  EXPECT_EQ(desktop.seen(), url);
}

TEST(ToolHost, NoProgramForTheAddressIsNotFound) {
  BareDesktop desktop;
  setenv("BROWSER", "false", 1);
  ToolHost host;
  auto failed = host.open_url("https://example.test/");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().not_found) << failed.error().text;

  // Without xdg-open on the path at all.
  setenv("PATH", desktop.tmp.path.c_str(), 1);
  auto missing = host.open_url("https://example.test/");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().not_found) << missing.error().text;
}

TEST(ToolHost, PickersAnswerAsCancelled) {
  ToolHost host;
  EXPECT_FALSE(host.pick_folder().has_value());
  EXPECT_TRUE(host.can_pick_files());
  EXPECT_FALSE(host.pick_files({{"앱 정의", {"json"}}}, false).has_value());
}

TEST(ToolHost, WebOrigins) {
  struct Case {
    const char* text;
    bool origin;
  };
  const Case cases[] = {
      {"http://127.0.0.1", true},       {"http://127.0.0.1:5173", true}, {"https://app.example", true},
      {"http://[::1]:8080", true},      {"http://127.0.0.1/", false},    {"http://127.0.0.1:5173/x", false},
      {"HTTP://Example.com", false},    {"http://a.example:80", false},  {"file:///tmp", false},
      {"ws://127.0.0.1", false},        {"127.0.0.1:80", false},         {"", false},
      {"http://user@a.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_web_origin(c.text), c.origin) << c.text;
}

}  // namespace
}  // namespace qv::tool
