// bench_web_control: the time of one read of a page of 2,000 buttons through each channel of the web
// control, the same read (accessibility tree, boxes, visible points, up to the text view's limit):
//   devtools  the DevTools protocol of a headless chromium over its pipe;
//   webkit    script injection into a WebKitGTK view (the page helper answers the same calls), under a
//             virtual X display of its own unless DISPLAY is set.
// Both views are 1280 by 800 CSS pixels; the buttons carry their names as labels, so both channels list
// the same elements up to the text view's limit. Argument: the number of timed rounds (7). The ratio is the DevTools channel's median time over the
// WebKitGTK channel's: how fast the WebKitGTK channel reads relative to DevTools (higher is better).
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/harness/harness.h"
#include "core/web_control/chromium.h"
#include "core/web_control/script_channel.h"
#include "core/web_control/tests/test_site.h"
#include "core/web_control/web_control.h"
#include "platform/json/writer.h"
#include "shell/main_context.h"
#include "shell/tests/virtual_display.h"
#include "shell/web_control_gtk.h"

namespace {

using namespace qv;

constexpr int kElements = 2000;


std::size_t read_once(web_control::DevTools& devtools, web_control::WebControlState& state, const char* who) {
  web_control::WebView view{devtools, who, nullptr, nullptr};
  auto seen = web_control::read_accessibility_tree(view, state, false);
  if (!seen) bench::fail("%s: the read failed: %s", who, seen.error().message.c_str());
  return state.refs.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int timed_rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (access("/usr/bin/chromium", X_OK) != 0) {
    std::fprintf(stderr, "chromium is not installed\n");
    bench::print_ratio(0);
    return 0;
  }
  std::unique_ptr<shell::VirtualDisplay> display;
  if (!std::getenv("DISPLAY")) {
    for (int attempt = 0; attempt < 5 && !display; ++attempt) {
      display = std::make_unique<shell::VirtualDisplay>();
      if (!display->start("1600x1000x24")) display.reset();
    }
    if (!display) bench::fail("no display: Xvfb could not start");
    setenv("DISPLAY", display->name.c_str(), 1);
  }
  if (!gtk_init_check(nullptr, nullptr)) bench::fail("GTK could not open the display");
  web_control::testing::TestSite site;
  const std::string url = site.url(web_control::testing::many_page_path(kElements));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  auto find = [view] { return view; };

  std::atomic<bool> done{false};
  std::thread worker([&] {
    auto browser = web_control::Chromium::start();
    if (!browser) bench::fail("chromium did not start: %s", browser.error().c_str());
    auto page = (*browser)->open_page();
    if (!page) bench::fail("no chromium page: %s", page.error().c_str());
    if (auto opened = (*page)->navigate(url); !opened) bench::fail("%s", opened.error().c_str());

    qv::shell::dispatch([view, url] { webkit_web_view_load_uri(view, url.c_str()); });
    const std::string loaded = json::to_string(json::Value(url + " complete"));
    for (int i = 0;; ++i) {
      auto state = shell::evaluate_in_web_view(find, "location.href + ' ' + document.readyState");
      if (state && *state == loaded) break;
      if (i > 500) bench::fail("the WebKitGTK view did not load %s", url.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    web_control::ScriptDevTools scripts([&](const std::string& script) { return shell::evaluate_in_web_view(find, script); });

    web_control::WebControlState devtools_state, webkit_state;
    const std::size_t devtools_refs = read_once(**page, devtools_state, "devtools");
    const std::size_t webkit_refs = read_once(scripts, webkit_state, "webkit");
    bench::require(devtools_refs > 500 && webkit_refs > 500, "too few elements listed: devtools %zu, webkit %zu",
                   devtools_refs, webkit_refs);
    bench::require(devtools_refs == webkit_refs, "the channels list different pages: devtools %zu, webkit %zu elements",
                   devtools_refs, webkit_refs);
    std::printf("elements listed per read: devtools %zu, webkit %zu\n", devtools_refs, webkit_refs);

    bench::Rounds rounds;
    rounds.rounds = timed_rounds;
    rounds.batch_seconds = 0;
    auto t = bench::measure({{"devtools", [&] { return read_once(**page, devtools_state, "devtools"); }},
                             {"webkit", [&] { return read_once(scripts, webkit_state, "webkit"); }}},
                            rounds);
    std::printf("one read, p50: devtools %.1f ms, webkit %.1f ms\n", t[0].median * 1e3, t[1].median * 1e3);
    bench::print_no_outside_peer("our DevTools channel's time over our WebKit channel's, for the same read");
    bench::print_ratio(bench::speedup(t[0].median, t[1].median));
    page->reset();
    browser->reset();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  worker.join();
  gtk_widget_destroy(window);
  return 0;
}
