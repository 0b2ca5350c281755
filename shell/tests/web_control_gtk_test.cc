// The table of reads and acts through a WebKitGTK view under a virtual X display, by script injection:
// the same cases the DevTools protocol of chromium runs.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/web_control/script_channel.h"
#include "core/web_control/tests/control_cases.h"
#include "core/web_control/tests/test_site.h"
#include "platform/json/writer.h"
#include "shell/main_context.h"
#include "shell/tests/virtual_display.h"
#include "shell/web_control_gtk.h"

namespace qv::shell {
namespace {

// Only `capture` does real work. The view stays on screen for the whole test, so the other calls
// give fixed answers and change nothing.
struct SnapshotPictures : web_control::ViewPictures {
  std::function<WebKitWebView*()> find;
  Result<std::optional<std::string>, std::string> capture() override {
    // A failed snapshot returns its error from here; otherwise the picture is always present in
    // the optional.
    QV_TRY_ASSIGN(auto png, snapshot_web_view(find, std::chrono::seconds(60)));
    return std::optional<std::string>(std::move(png));
  }
  std::optional<bool> visible() override { return true; }
  Result<void, std::string> freeze() override { return Ok(); }
  Result<void, std::string> unfreeze() override { return Ok(); }
  Result<void, std::string> show() override { return Ok(); }
  Result<void, std::string> hide() override { return Ok(); }
};

// The GTK loop stays on this thread while a worker runs the cases, because their scripts and page
// loads need the loop to turn.
TEST(WebKitChannel, ScriptInjectionRunsTheTable) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  std::unique_ptr<VirtualDisplay> display;
  // A display that failed to start is dropped, which keeps the loop going; after five failures the
  // pointer is still null.
  for (int attempt = 0; attempt < 5 && !display; ++attempt) {
    display = std::make_unique<VirtualDisplay>();
    if (!display->start("1600x1000x24")) display.reset();
  }
  ASSERT_TRUE(display) << "Xvfb did not start";
  // GTK reads DISPLAY when it initialises, so this has to come first.
  setenv("DISPLAY", display->name.c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  web_control::testing::TestSite site;
  auto find = [view] { return view; };
  // The table checks what the control answers, not how fast: a busy machine may keep the page from
  // answering a script for longer than a window's usual wait.
  web_control::ScriptDevTools scripts(
      [&](const std::string& script) { return evaluate_in_web_view(find, script, std::chrono::seconds(60)); });
  SnapshotPictures pictures;
  pictures.find = find;
  // Marks the old document with a global before loading. A new document starts without it, so
  // reopening the same address is not taken for finished too early.
  auto open = [&](const std::string& url) {
    (void)evaluate_in_web_view(find, "globalThis.__qvLeaving = true");
    dispatch([view, url] { webkit_web_view_load_uri(view, url.c_str()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      auto state = evaluate_in_web_view(find, "(globalThis.__qvLeaving ? 'old ' : '') + location.href + ' ' + document.readyState");
      // Script results arrive as JSON text, so the expected "address complete" is compared in its
      // quoted form. A document still marked answers with "old " in front and does not match.
      if (state && *state == json::to_string(json::Value(url + " complete"))) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the page did not load: " << url;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  web_control::testing::ChannelUnderTest channel{scripts, &pictures, open, "w-webkit"};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    web_control::testing::run_control_cases(channel, site);
    done = true;
    // The loop may be asleep waiting for an event; woken after `done` is set, it sees the flag and
    // ends.
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  // The worker uses the view, so it has to be finished before the window is destroyed.
  worker.join();
  gtk_widget_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
}  // namespace qv::shell
