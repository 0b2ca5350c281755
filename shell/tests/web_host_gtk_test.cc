// The web host in this process under a virtual X display: a hosted view as window control sees it
// (a script run in the page's top frame, the page state, a picture), from a thread other than the
// window's, as the core's threads call it.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

#include "platform/http/router.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/url/url.h"
#include "platform/http/runtime.h"
#include "platform/http/server.h"
#include "platform/testing/eventually.h"
#include "platform/testing/resource_limits.h"
#include "shell/main_context.h"
#include "shell/tests/virtual_display.h"
#include "shell/web_control.h"
#include "shell/web_host_gtk.h"

namespace qv::shell {
namespace {

class Probe : public WebControlMemory {};

// Starts a virtual display and GTK on it (once per test program: each test runs in a process of its own).
bool start_display(VirtualDisplay& display) {
  bool up = false;
  for (int attempt = 0; attempt < 5 && !up; ++attempt) {
    if (!display.start()) continue;
    setenv("DISPLAY", display.name.c_str(), 1);
    for (int i = 0; i < 40 && !up; ++i) {
      up = gtk_init_check(nullptr, nullptr);
      if (!up) usleep(50000);
    }
  }
  return up;
}

// The shell's main window as the host binds to it: the page's view under an overlay.
struct MainWindow {
  GtkWidget* window;
  GtkWidget* overlay;
  WebKitWebView* main_view;
};
MainWindow show_main_window(int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* overlay = gtk_overlay_new();
  WebKitWebView* main_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(main_view));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show_all(window);
  return {window, overlay, main_view};
}

TEST(GtkWebHostInProcess, AViewAnswersScriptsAndPictures) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay display;
  ASSERT_TRUE(start_display(display));

  http::Runtime runtime(2);
  http::Router router;
  router.route("/", "GET", [](http::Request&) -> http::Task<http::Response> {
    http::Response r = http::Response::text(
        200, "<!doctype html><title>Probe</title><body><p id=a>first</p><script>window.pageOwn = 7</script>");
    r.headers.set("content-type", "text/html; charset=utf-8");
    co_return r;
  });
  auto server = std::move(*http::Server::start(runtime, std::make_shared<http::Router>(std::move(router))));

  const MainWindow shown = show_main_window(800, 600);
  GtkWidget* window = shown.window;
  GtkWidget* overlay = shown.overlay;
  WebKitWebView* main_view = shown.main_view;
  const std::string data_dir = ::testing::TempDir() + "/qv-web-host-gtk";
  auto host = std::make_shared<GtkWebHost>();
  host->bind(GTK_WINDOW(window), GTK_OVERLAY(overlay), main_view, WebAddressRule{}, data_dir);

  std::vector<std::string> seen;
  std::thread caller([&] {
    auto finish = [] { g_idle_add(+[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr); };
    auto page = host->attach("w1", server->url() + "/");
    if (!page) {
      seen.push_back("attach failed: " + page.error().message);
      return finish();
    }
    set_web_control_runner([&](HostedWebView& view, std::unique_ptr<WebControlMemory>& memory,
                               const decl::WindowControlOperation&) -> Result<decl::WindowControlResult, CoreError> {
      seen.push_back(memory ? "memory kept" : "memory new");
      memory = std::make_unique<Probe>();
      // The script runs in a world of its own: it reads the document, not the page's own globals.
      // (A busy machine may keep the page from answering for a while: the waits are generous.)
      constexpr auto kAnswer = std::chrono::seconds(30);
      std::string text;
      test_support::eventually([&] {
        auto r = view.evaluate("document.getElementById('a') ? document.getElementById('a').textContent : null", kAnswer);
        if (r && *r != "null") text = *r;
        return !text.empty();
      }, std::chrono::seconds(60), std::chrono::milliseconds(100));
      if (!text.empty()) seen.push_back("text " + text);
      auto own = view.evaluate("typeof window.pageOwn", kAnswer);
      seen.push_back("page global " + (own ? *own : own.error()));
      auto thrown = view.evaluate("(() => { throw new Error('boom') })()", kAnswer);
      seen.push_back(thrown ? "no failure" : "failure");
      seen.push_back("page " + view.page().title);
      bool native = false;
      view.with_native_view([&](void* w) { native = WEBKIT_IS_WEB_VIEW(w); });
      seen.push_back(native ? "native view" : "no native view");
      decl::WindowControlFailure none;
      none.error = CoreError{};
      return decl::WindowControlResult(none);
    });
    decl::WindowControlOperation read{decl::ReadWindowOperation{}};
    (void)host->control("w1", read);
    (void)host->control("w1", read);
    (void)host->place("w1", layout::Rect{10, 10, 320, 200});
    std::optional<std::string> png;
    test_support::eventually([&] {
      auto shot = host->capture_web_view("w1");
      if (shot && *shot) png = **shot;
      return png.has_value();
    }, std::chrono::seconds(30), std::chrono::milliseconds(100));
    seen.push_back(png && png->substr(1, 3) == "PNG" ? "picture" : "no picture");

    // A hidden view's read with a picture: the view is shown at its last place for the picture behind
    // the held window, and ends hidden again with the window let go.
    // (A view of its own: the probe above keeps memory of another kind.)
    (void)host->attach("w2", server->url() + "/");
    (void)host->place("w2", layout::Rect{40, 40, 320, 200});
    (void)host->place("w2", std::nullopt);
    // The steps by themselves: shown at its last place beneath the held window, hidden again after.
    auto png_size = [](const std::optional<std::string>& png) {
      if (!png || png->size() < 24 || png->substr(1, 3) != "PNG") return std::string("none");
      auto be = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t((*png)[at])) << 24) | (std::uint32_t(std::uint8_t((*png)[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t((*png)[at + 2])) << 8) | std::uint32_t(std::uint8_t((*png)[at + 3]));
      };
      return std::to_string(be(16)) + "x" + std::to_string(be(20));
    };
    set_web_control_runner([&](HostedWebView& view, std::unique_ptr<WebControlMemory>&,
                               const decl::WindowControlOperation&) -> Result<decl::WindowControlResult, CoreError> {
      auto visible = [&] {
        bool v = false;
        view.with_native_view([&](void* w) { v = gtk_widget_get_visible(GTK_WIDGET(w)); });
        return std::string(v ? "visible" : "invisible");
      };
      seen.push_back(std::string(view.shown() ? "placed" : "hidden") + ", " + visible());
      // The view's context menu: what is left of a menu, and whether it is shown at all.
      view.with_native_view([&](void* w) {
        auto menu_after = [&](std::initializer_list<WebKitContextMenuAction> actions) {
          WebKitContextMenu* menu = webkit_context_menu_new();
          for (WebKitContextMenuAction a : actions)
            webkit_context_menu_append(menu, a == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                                 ? webkit_context_menu_item_new_separator()
                                                 : webkit_context_menu_item_new_from_stock_action(a));
          GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
          auto* hit = WEBKIT_HIT_TEST_RESULT(g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, nullptr));
          gboolean handled = FALSE;
          g_signal_emit_by_name(w, "context-menu", menu, event, hit, &handled);
          std::string out = handled ? "no menu" : "menu";
          for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
            out += webkit_context_menu_item_is_separator(item) ? " |" : " " + std::to_string(webkit_context_menu_item_get_stock_action(item));
          }
          g_object_unref(hit);
          gdk_event_free(event);
          g_object_unref(menu);
          return out;
        };
        constexpr auto sep = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
        seen.push_back(menu_after({WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, sep,
                                   WEBKIT_CONTEXT_MENU_ACTION_RELOAD, sep, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, sep,
                                   WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}));
        seen.push_back(menu_after({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, sep,
                                   WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}));
      });
      seen.push_back(view.freeze_window() ? "held" : "not held");
      seen.push_back(view.show_apart() ? "shown apart, " + visible() : "not shown");
      // The view shown apart paints for its picture first: a busy machine may need more than one try.
      std::optional<std::string> apart;
      test_support::eventually([&] { return (apart = view.capture_png()).has_value(); }, std::chrono::seconds(30),
                               std::chrono::milliseconds(100));
      seen.push_back("picture " + png_size(apart));
      seen.push_back(view.hide_apart() ? "hidden again, " + visible() : "not hidden");
      seen.push_back(view.unfreeze_window() ? "let go" : "not let go");
      seen.push_back(std::string(view.shown() ? "placed" : "hidden"));
      return decl::WindowControlResult(decl::WindowControlFailure{CoreError{}, false});
    });
    (void)host->control("w2", read);
    // Through window control: a read with a picture of the hidden view.
    install_web_control();
    auto pictured = host->control("w2", decl::WindowControlOperation{decl::ReadWindowOperation{true}});
    if (!pictured) {
      seen.push_back("read failed: " + pictured.error().message);
    } else if (auto* failed = std::get_if<decl::WindowControlFailure>(&*pictured)) {
      seen.push_back("read failed: " + failed->error.id.value_or("") + " " + failed->error.message);
    } else {
      const auto& after = std::get<decl::WindowControlOk>(*pictured).value.after;
      seen.push_back(after.geometry && after.image_base64 && after.image_base64->starts_with("iVBORw0KGgo")
                         ? "read with a picture"
                         : "read without a picture");
    }
    // What the overlay holds now: the main view and the two hosted views, no still picture; which are shown.
    std::promise<std::pair<int, int>> counted;
    auto* count = new std::function<void()>([&] {
      GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
      int layers = 0, visible = 0;
      for (GList* c = children; c; c = c->next, ++layers)
        if (GTK_WIDGET(c->data) != GTK_WIDGET(main_view) && gtk_widget_get_visible(GTK_WIDGET(c->data))) ++visible;
      g_list_free(children);
      counted.set_value({layers, visible});
    });
    g_idle_add(+[](gpointer p) -> gboolean {
      std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
      (*f)();
      return G_SOURCE_REMOVE;
    }, count);
    auto [layers, visible] = counted.get_future().get();
    seen.push_back("layers " + std::to_string(layers) + ", shown " + std::to_string(visible));
    (void)host->detach("w2");
    (void)host->detach("w1");
    auto after = host->control("w1", read);
    seen.push_back(after ? "control after detach" : after.error().id.value_or(""));
    set_web_control_runner({});
    finish();
  });
  gtk_main();
  caller.join();
  host->unbind();
  gtk_widget_destroy(window);

  EXPECT_EQ(seen, (std::vector<std::string>{"memory new", "text \"first\"", "page global \"undefined\"", "failure",
                                            "page Probe", "native view", "memory kept", "text \"first\"",
                                            "page global \"undefined\"", "failure", "page Probe", "native view",
                                            "picture", "hidden, invisible",
                                            "menu " + std::to_string(WEBKIT_CONTEXT_MENU_ACTION_CUT) + " " +
                                                std::to_string(WEBKIT_CONTEXT_MENU_ACTION_COPY) + " | " +
                                                std::to_string(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL),
                                            "no menu", "held", "shown apart, visible",
                                            "picture 320x200", "hidden again, invisible", "let go", "hidden",
                                            "read with a picture", "layers 3, shown 1",
                                            "WEB_HOST_VIEW_NOT_FOUND"}));
}

// An attach whose wait on the window's thread ran out was answered with an error: the work that runs
// late makes no view, and the next attach of the same window makes the one view there is.
TEST(GtkWebHostInProcess, AnAttachThatTimedOutLeavesNothingBehind) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay display;
  ASSERT_TRUE(start_display(display));

  const MainWindow shown = show_main_window(400, 300);
  GtkWidget* window = shown.window;
  GtkWidget* overlay = shown.overlay;
  WebKitWebView* main_view = shown.main_view;
  auto host = std::make_shared<GtkWebHost>();
  host->bind(GTK_WINDOW(window), GTK_OVERLAY(overlay), main_view, WebAddressRule{},
             ::testing::TempDir() + "/qv-web-host-gtk-late");

  // The hosted views in the overlay, counted on the window's thread once the work posted before the
  // count has run (work posted from another thread runs in the order it was posted).
  auto hosted_layers = [&] {
    std::promise<int> counted;
    dispatch([&] {
      GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
      int n = 0;
      for (GList* c = children; c; c = c->next)
        if (GTK_WIDGET(c->data) != GTK_WIDGET(main_view)) ++n;
      g_list_free(children);
      counted.set_value(n);
    });
    return counted.get_future().get();
  };

  std::vector<std::string> seen;
  std::thread caller([&] {
    // The window's thread is held busy past the attach's wait.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    dispatch([released] { released.wait(); });
    auto late = host->attach("w1", "http://127.0.0.1:9/");
    seen.push_back(late ? "attached" : late.error().id.value_or("no id"));
    release.set_value();
    seen.push_back("hosted " + std::to_string(hosted_layers()));
    seen.push_back(host->place("w1", layout::Rect{0, 0, 100, 100}) ? "placed" : "no view");

    auto again = host->attach("w1", "http://127.0.0.1:9/");
    seen.push_back(again ? "attached" : again.error().id.value_or("no id"));
    seen.push_back("hosted " + std::to_string(hosted_layers()));
    // A detach whose wait runs out says only what the wait said; the view still goes once the window's
    // thread is free.
    {
      std::promise<void> hold;
      std::shared_future<void> held = hold.get_future().share();
      dispatch([held] { held.wait(); });
      auto gone = host->detach("w1");
      std::string said = gone ? "detached" : gone.error().id.value_or("no id");
      if (!gone)
        for (const auto& line : gone.error().details) said += " | " + line;
      seen.push_back(said);
      hold.set_value();
    }
    seen.push_back("hosted " + std::to_string(hosted_layers()));
    (void)host->detach("w1");
    seen.push_back("hosted " + std::to_string(hosted_layers()));
    g_idle_add(+[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  });
  gtk_main();
  caller.join();
  host->unbind();
  gtk_widget_destroy(window);

  EXPECT_EQ(seen, (std::vector<std::string>{"WEB_HOST_ATTACH_FAILED", "hosted 0", "no view", "attached", "hosted 1",
                                            "WEB_HOST_DETACH_FAILED | timed out waiting on channel", "hosted 0",
                                            "hosted 0"}));
}

// A second freeze while the first still picture lies over the window: that picture goes first, and
// the new one is a copy of the window as it shows itself then, not of the earlier picture.
TEST(GtkWebHostInProcess, ASecondFreezeCopiesTheWindowAsItIsNow) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay display;
  ASSERT_TRUE(start_display(display));

  const MainWindow shown = show_main_window(400, 300);
  GtkWidget* window = shown.window;
  GtkWidget* overlay = shown.overlay;
  // A layer over the page in a colour the test chooses, counting how often it was drawn.
  struct Paint {
    std::atomic<bool> blue{false};
    std::atomic<int> draws{0};
  } paint;
  GtkWidget* layer = gtk_drawing_area_new();
  g_signal_connect(layer, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer p) -> gboolean {
                     auto* paint = static_cast<Paint*>(p);
                     cairo_set_source_rgb(cr, paint->blue ? 0 : 1, 0, paint->blue ? 1 : 0);
                     cairo_paint(cr);
                     ++paint->draws;
                     return TRUE;
                   }),
                   &paint);
  gtk_widget_set_halign(layer, GTK_ALIGN_FILL);
  gtk_widget_set_valign(layer, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), layer);
  gtk_widget_show(layer);
  auto host = std::make_shared<GtkWebHost>();
  host->bind(GTK_WINDOW(window), GTK_OVERLAY(overlay), shown.main_view, WebAddressRule{},
             ::testing::TempDir() + "/qv-web-host-gtk-freeze");

  // The still pictures lying in the overlay and the colour at the middle of each (window's thread).
  auto pictures = [&] {
    std::promise<std::string> seen;
    dispatch([&] {
      std::string out;
      GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
      for (GList* c = children; c; c = c->next) {
        if (!GTK_IS_IMAGE(c->data) || gtk_image_get_storage_type(GTK_IMAGE(c->data)) != GTK_IMAGE_PIXBUF) continue;
        GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(c->data));
        const guchar* px = gdk_pixbuf_get_pixels(pixbuf) +
                           gdk_pixbuf_get_height(pixbuf) / 2 * gdk_pixbuf_get_rowstride(pixbuf) +
                           gdk_pixbuf_get_width(pixbuf) / 2 * gdk_pixbuf_get_n_channels(pixbuf);
        out += out.empty() ? "" : ", ";
        out += px[0] > 200 && px[2] < 50 ? "red" : px[2] > 200 && px[0] < 50 ? "blue" : "other";
      }
      g_list_free(children);
      seen.set_value(out.empty() ? "none" : out);
    });
    return seen.get_future().get();
  };

  std::vector<std::string> seen;
  std::thread caller([&] {
    test_support::eventually([&] { return paint.draws.load() > 0; }, std::chrono::seconds(30));
    seen.push_back(host->freeze() ? "held" : "not held");
    seen.push_back("pictures " + pictures());
    // Under the picture the layer turns blue.
    const int drawn = paint.draws.load();
    dispatch([&] {
      paint.blue = true;
      gtk_widget_queue_draw(layer);
    });
    test_support::eventually([&] { return paint.draws.load() > drawn; }, std::chrono::seconds(30));
    seen.push_back(host->freeze() ? "held again" : "not held again");
    seen.push_back("pictures " + pictures());
    seen.push_back(host->unfreeze() ? "let go" : "not let go");
    seen.push_back("pictures " + pictures());
    g_idle_add(+[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  });
  gtk_main();
  caller.join();
  host->unbind();
  gtk_widget_destroy(window);

  EXPECT_EQ(seen, (std::vector<std::string>{"held", "pictures red", "held again", "pictures blue", "let go",
                                            "pictures none"}));
}


// Refuses the threads the calling thread starts while it lives, and those only: the toolkit starts threads
// of its own from its other threads whenever it needs them (a font match, for one), and a refusal of those
// ends the program, so a limit on the whole process would hit them as well as the code under test.
class NoThreads {
 public:
  NoThreads() { refusing = true; }
  NoThreads(const NoThreads&) = delete;
  NoThreads& operator=(const NoThreads&) = delete;
  ~NoThreads() { refusing = false; }

  static thread_local bool refusing;
};
thread_local bool NoThreads::refusing = false;

// With no thread to spare the host is still made, and a view asked then is refused with the attach's
// error and leaves nothing behind; once threads are given back the same view is made.
TEST(GtkWebHostInProcess, AViewAskedWithNoThreadToSpareIsRefusedAndTheHostGoesOn) {
  if (qv::test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads in the plain build only";
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay display;
  ASSERT_TRUE(start_display(display));

  const MainWindow shown = show_main_window(400, 300);
  std::shared_ptr<GtkWebHost> host;
  {
    NoThreads refused;
    ASSERT_NO_THROW(host = std::make_shared<GtkWebHost>());
  }
  host->bind(GTK_WINDOW(shown.window), GTK_OVERLAY(shown.overlay), shown.main_view, WebAddressRule{},
             ::testing::TempDir() + "/qv-web-host-gtk-threads");
  auto hosted_layers = [&] {
    std::promise<int> counted;
    dispatch([&] {
      GList* children = gtk_container_get_children(GTK_CONTAINER(shown.overlay));
      int n = 0;
      for (GList* c = children; c; c = c->next)
        if (GTK_WIDGET(c->data) != GTK_WIDGET(shown.main_view)) ++n;
      g_list_free(children);
      counted.set_value(n);
    });
    return counted.get_future().get();
  };

  std::vector<std::string> seen;
  std::thread caller([&] {
    {
      NoThreads refused;
      auto refused_view = host->attach("w1", "http://127.0.0.1:9/");
      seen.push_back(refused_view ? "attached" : refused_view.error().id.value_or("no id"));
    }
    seen.push_back("hosted " + std::to_string(hosted_layers()));
    auto again = host->attach("w1", "http://127.0.0.1:9/");
    seen.push_back(again ? "attached" : again.error().id.value_or("no id"));
    seen.push_back("hosted " + std::to_string(hosted_layers()));
    (void)host->detach("w1");
    g_idle_add(+[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  });
  gtk_main();
  caller.join();
  host->unbind();
  gtk_widget_destroy(shown.window);

  EXPECT_EQ(seen, (std::vector<std::string>{"WEB_HOST_ATTACH_FAILED", "hosted 0", "attached", "hosted 1"}));
}

}  // namespace
}  // namespace qv::shell

namespace qv::shell {
namespace {

// Where a hosted page may take itself: web pages only. A page that sends its own top frame to a
// document of another kind (a data: or about: address) or to the shell's page host stays where it
// is, and its state keeps its last web address; a frame inside it may still hold its own document.
TEST(GtkWebHostInProcess, APageCannotLeaveTheWebByItself) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay display;
  ASSERT_TRUE(start_display(display));

  http::Runtime runtime(2);
  http::Router router;
  router.route("/", "GET", [](http::Request&) -> http::Task<http::Response> {
    http::Response r = http::Response::text(
        200, "<!doctype html><title>Start</title><body><p id=a>start</p>"
             "<iframe id=f srcdoc='<p>inner</p>'></iframe>");
    r.headers.set("content-type", "text/html; charset=utf-8");
    co_return r;
  });
  router.route("/next", "GET", [](http::Request&) -> http::Task<http::Response> {
    http::Response r = http::Response::text(200, "<!doctype html><title>Next</title><p id=a>next</p>");
    r.headers.set("content-type", "text/html; charset=utf-8");
    co_return r;
  });
  // The page host stands in as a second loopback server whose port the rule refuses.
  std::string page_host_url;
  router.route("/away", "GET", [&page_host_url](http::Request&) -> http::Task<http::Response> {
    http::Response r = http::Response::text(302, "");
    r.headers.set("location", page_host_url + "/");
    co_return r;
  });
  auto server = std::move(*http::Server::start(runtime, std::make_shared<http::Router>(std::move(router))));
  http::Router refused_router;
  refused_router.route("/", "GET", [](http::Request&) -> http::Task<http::Response> {
    http::Response r = http::Response::text(200, "<!doctype html><title>Host</title><p id=a>host</p>");
    r.headers.set("content-type", "text/html; charset=utf-8");
    co_return r;
  });
  auto page_host = std::move(*http::Server::start(runtime, std::make_shared<http::Router>(std::move(refused_router))));
  page_host_url = page_host->url();
  WebAddressRule rule;
  rule.refused_loopback_ports.push_back(*url::parse(page_host->url())->port);

  const MainWindow shown = show_main_window(800, 600);
  const std::string data_dir = ::testing::TempDir() + "/qv-web-host-gtk-leave";
  auto host = std::make_shared<GtkWebHost>();
  host->bind(GTK_WINDOW(shown.window), GTK_OVERLAY(shown.overlay), shown.main_view, rule, data_dir);

  std::vector<std::string> seen;
  std::thread caller([&] {
    auto finish = [] { g_idle_add(+[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr); };
    auto page = host->attach("w1", server->url() + "/");
    if (!page) {
      seen.push_back("attach failed: " + page.error().message);
      return finish();
    }
    set_web_control_runner([&](HostedWebView& view, std::unique_ptr<WebControlMemory>&,
                               const decl::WindowControlOperation&) -> Result<decl::WindowControlResult, CoreError> {
      constexpr auto kAnswer = std::chrono::seconds(30);
      auto paragraph = [&] {
        auto r = view.evaluate("document.getElementById('a') ? document.getElementById('a').textContent : ''", kAnswer);
        return r ? *r : std::string("no answer");
      };
      auto settled = [&](const std::string& expected) {
        std::string now;
        test_support::eventually([&] {
          now = paragraph();
          return now == expected && !view.page().loading;
        }, std::chrono::seconds(60), std::chrono::milliseconds(100));
        return now;
      };
      seen.push_back("at " + settled("\"start\""));
      // The frame's own document loads.
      auto inner = view.evaluate("(() => { const f = document.getElementById('f');"
                                 " return f.contentDocument ? f.contentDocument.body.textContent : ''; })()", kAnswer);
      std::string inner_text;
      test_support::eventually([&] {
        inner = view.evaluate("(() => { const f = document.getElementById('f');"
                              " return f.contentDocument && f.contentDocument.body ? f.contentDocument.body.textContent : ''; })()",
                              kAnswer);
        inner_text = inner ? *inner : "";
        return inner_text == "\"inner\"";
      }, std::chrono::seconds(30), std::chrono::milliseconds(100));
      seen.push_back("frame " + inner_text);
      for (const std::string& target :
           {std::string("data:text/html,<p id=a>data</p>"), std::string("about:blank"), page_host->url() + "/",
            server->url() + "/away"}) {
        (void)view.evaluate("location.href = " + json::to_string(json::Value(target)) + "; 1", kAnswer);
        // A web page loaded after the refused one shows that the refused one had its chance to load.
        (void)view.evaluate("setTimeout(() => { location.href = '" + server->url() + "/next'; }, 1500); 1", kAnswer);
        seen.push_back("after " + target.substr(0, 5) + ": " + settled("\"next\"") + " " + view.page().url.substr(0, 4));
        (void)view.evaluate("location.href = '" + server->url() + "/'; 1", kAnswer);
        (void)settled("\"start\"");
      }
      return decl::WindowControlResult(decl::WindowControlFailure{CoreError{}, false});
    });
    (void)host->control("w1", decl::WindowControlOperation{decl::ReadWindowOperation{}});
    (void)host->detach("w1");
    set_web_control_runner({});
    finish();
  });
  gtk_main();
  caller.join();
  host->unbind();
  gtk_widget_destroy(shown.window);
  EXPECT_EQ(seen, (std::vector<std::string>{"at \"start\"", "frame \"inner\"", "after data:: \"next\" http",
                                            "after about: \"next\" http", "after http:: \"next\" http",
                                            "after http:: \"next\" http"}));
}

}  // namespace
}  // namespace qv::shell

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_OWN_THREAD_START 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_OWN_THREAD_START 0
#endif
#endif
#ifndef QV_TEST_OWN_THREAD_START
#define QV_TEST_OWN_THREAD_START 1
#endif

// The sanitizers start threads through a pthread_create of their own (and the test that refuses threads
// skips under them). Otherwise every thread of this program starts here, the standard library's and the
// toolkit's alike; one asked for by a thread that holds a NoThreads is refused as the system refuses it
// when none is left.
#if QV_TEST_OWN_THREAD_START
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  using Start = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Start start = reinterpret_cast<Start>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (qv::shell::NoThreads::refusing || !start) return EAGAIN;
  return start(thread, attr, body, arg);
}
#endif
