/*
 * Hosts web pages as WebKitGTK views laid over the shell's main window, and takes still pictures
 * of them and of the window. Callers may be on other threads: each operation looks up its view,
 * then hands a task to the window's thread through `ask` and waits a bounded time, while a reload
 * is sent without waiting. Signals from a view flow through `refresh_page` into a `PageEntry`
 * shared with the host's table, and changed states go on to `ReportQueue`, whose own thread calls
 * the core. `bind` has to come before `attach`, and `unbind` closes the views and lets go of the
 * window.
 */
#include "shell/web_host_gtk.h"

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "contract/error/catalogue_gen.h"
#include "platform/base/thread_start.h"
#include "shell/context_menu.h"
#include "shell/main_context.h"

namespace qv::shell {

namespace {

using namespace std::chrono_literals;
// Bounds one wait for the window's thread, not a whole operation: `unfreeze_host` waits up to
// three times in a row, so it can take about 3 x 2000 = 6000 ms before it answers. `evaluate` uses
// its caller's timeout instead.
constexpr auto kWait = 2000ms;
// The still picture takes itself away after this time, so a freeze that is not followed by an
// unfreeze cannot leave the window covered for good.
constexpr guint kFrozenFrameLifetimeMs = 5000;
// Names a separate script world in WebKit: scripts run there share the page's DOM but not its
// JavaScript globals, so page code cannot replace the functions they call.
constexpr const char* kControlWorld = "quorvellanta-control";


std::string wait_failure(const NoAnswer& e) { return std::string(e.text()); }

// Encodes the surface in memory. Cairo hands over the PNG in pieces, so the callback appends each
// one to `out` through the closure pointer. Callers treat an empty string as no picture.
std::string png_of_surface(cairo_surface_t* surface) {
  std::string out;
  cairo_surface_write_to_png_stream(
      surface,
      +[](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

// The page state of one view, shared by its table row and the view's signal handlers.
struct PageEntry {
  // Guards `state`, which the window's thread writes in `refresh_page` while other threads read it
  // through `page()` and `attach`.
  std::mutex mu;
  core::WebPageState state;
};

// Reports leave the window's thread one by one, in order, on a thread of their own, started with the
// first view (a view cannot be made while the system gives no thread for it).
class ReportQueue {
 public:
  ReportQueue() = default;
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;
  // Stops the thread before joining it. States still queued are dropped, because `run` looks at
  // `stop_` before it takes the next one. `mu_` is released before the join, since the thread
  // needs it to wake and see the flag.
  ~ReportQueue() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    std::lock_guard lock(start_mu_);
    if (thread_.joinable()) thread_.join();
  }
  // Starts the thread unless it runs already; the system's reason when it gives no thread.
  Result<void, std::string> start() {
    // Held over the check and the start, so that two callers cannot both find no thread and start
    // two.
    std::lock_guard lock(start_mu_);
    if (thread_.joinable()) return Ok();
    QV_TRY_ASSIGN(thread_, qv::start_thread([this] { run(); }));
    return Ok();
  }
  // Replaces the receiver for states taken from the queue afterwards. It does not wait for a call
  // under way, which goes on with the copy it took. An empty function switches reporting off: new
  // states are refused in `push`, and queued ones are discarded by `run`.
  void set_report(core::WebPageReport report) {
    std::lock_guard lock(mu_);
    report_ = std::move(report);
  }
  // Queues one state and returns without calling the core, so the window's thread is not held up
  // by the receiver. States pushed before a receiver is set are not kept for later.
  void push(std::string window_id, core::WebPageState page) {
    {
      std::lock_guard lock(mu_);
      if (!report_) return;  // the core is not there yet: nothing is reported
      queue_.emplace_back(std::move(window_id), std::move(page));
    }
    cv_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      // The condition is tested before sleeping, so a state pushed before the thread got here is
      // not missed.
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto [id, page] = std::move(queue_.front());
      queue_.pop_front();
      // The receiver is copied under the lock and called without it. A receiver that pushes a
      // state or sets another receiver would otherwise deadlock, and a slow one would block `push`
      // on the window's thread.
      auto report = report_;
      lock.unlock();
      if (report) report(id, page);
      lock.lock();
    }
  }
  // Guards `queue_`, `report_` and `stop_`. `thread_` has its own lock, `start_mu_`, so the
  // destructor can join while `run` takes this one.
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, core::WebPageState>> queue_;
  core::WebPageReport report_;
  bool stop_ = false;
  std::mutex start_mu_;
  std::thread thread_;
};

// What a view's signal handlers hold: the window id, the page entry, the address rule and the road
// of reports; never the web host itself.
struct ViewSignals {
  std::string window_id;
  std::shared_ptr<PageEntry> page;
  WebAddressRule rule;
  std::shared_ptr<ReportQueue> reports;
};

// Where a navigation of the hosted page may go: a page that passes the address rule, or a frame's own
// document (a srcdoc frame, data:, blob:), which never names another host. The policy cannot tell the
// top frame from the frames inside it: an empty document (about:blank) is refused to both (a frame
// starts with one anyway, and the top frame keeps the web page its state names); the engine itself
// keeps the top frame from data: documents.
bool navigation_allowed(const char* uri, const WebAddressRule& rule) {
  // A null address is refused before the string view is built, since building one from null is
  // undefined.
  if (!uri) return false;
  std::string_view u(uri);
  if (u == "about:srcdoc" || u.starts_with("data:") || u.starts_with("blob:")) return true;
  auto parsed = url::parse(u);
  return parsed && is_web_url_allowed(*parsed, rule);
}

// What a signal says about loading. `Unchanged` keeps the flag as it is, so a title change in the
// middle of a load does not end it.
enum class Loading { Unchanged, Started, Finished };

// Reads the view into its page entry and reports the new state when it changed (window thread).
void refresh_page(WebKitWebView* view, ViewSignals& s, Loading loading) {
  core::WebPageState now;
  {
    std::lock_guard lock(s.page->mu);
    const core::WebPageState before = s.page->state;
    core::WebPageState& st = s.page->state;
    if (const char* uri = webkit_web_view_get_uri(view)) {
      auto parsed = url::parse(uri);
      // An address that fails the rule leaves the last allowed one in the state, so callers do not
      // see an empty or foreign document as the window's page.
      if (parsed && is_web_url_allowed(*parsed, s.rule)) st.url = uri;
    }
    const char* title = webkit_web_view_get_title(view);
    st.title = title ? title : "";
    st.can_go_back = webkit_web_view_can_go_back(view);
    st.can_go_forward = webkit_web_view_can_go_forward(view);
    if (loading == Loading::Started) st.loading = true;
    if (loading == Loading::Finished) st.loading = false;
    if (st == before) return;
    now = st;
  }
  // Pushed after the entry's lock is released, so the entry's lock and the queue's lock are not
  // held together.
  s.reports->push(s.window_id, std::move(now));
}

class View;

}  // namespace

struct GtkWebHost::Impl : std::enable_shared_from_this<GtkWebHost::Impl> {
  struct HostedView;

  // The window's parts (window thread only, once bound).
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
  WebKitWebView* main_view = nullptr;
  // The web context shared by the hosted views. The host owns one reference, which `unbind` gives
  // back.
  WebKitWebContext* sites = nullptr;
  // Kept so that `unbind` can disconnect the handler, which holds a raw pointer to this object.
  gulong position_handler = 0;
  // The still picture over the window, and its timer (window thread only).
  GtkWidget* frozen = nullptr;
  guint frozen_timer = 0;

  // The address rule, set once when bound.
  mutable std::mutex rule_mu;
  WebAddressRule rule;

  // Lets one `attach` run at a time, from the look into `pages` to the new entry. Without it, two
  // calls for the same window could both find nothing and make two views.
  std::mutex attach_mu;
  std::mutex pages_mu;
  // Page entries by plain window id. An id is here only after its view was made, and `detach`
  // removes it before the view is closed.
  std::map<std::string, std::shared_ptr<PageEntry>> pages;
  struct ControlSlot {
    // Held for a whole control operation, so operations on one window run one after another on the
    // same `memory`.
    std::mutex mu;
    std::unique_ptr<WebControlMemory> memory;
  };
  std::mutex control_mu;
  std::map<std::string, std::shared_ptr<ControlSlot>> control;
  // The views by label ("web-" + window id).
  std::mutex views_mu;
  // Guarded by `views_mu`, which tasks and signal handlers on the window's thread take too. Do not
  // wait for that thread while holding it: both sides would stall until the wait ran out.
  std::map<std::string, std::shared_ptr<HostedView>> views;

  std::shared_ptr<ReportQueue> reports = std::make_shared<ReportQueue>();

  WebAddressRule current_rule() const {
    std::lock_guard lock(rule_mu);
    return rule;
  }
  // Returns a shared pointer and drops the lock, so the object outlives a `detach` that runs
  // meanwhile. Its `widget` may still become null, which is why tasks on the window's thread test
  // it again.
  std::shared_ptr<HostedView> find_view(const std::string& window_id) {
    std::lock_guard lock(views_mu);
    auto it = views.find("web-" + window_id);
    return it == views.end() ? nullptr : it->second;
  }
  void keep_frozen_on_top() {
    // Position -1 means the end of the overlay's list, which is drawn last and so on top. It has
    // to be called after adding or showing a view, or that view would cover the still picture.
    if (frozen && overlay) gtk_overlay_reorder_overlay(overlay, frozen, -1);
  }
  // Cancels the timer together with the picture, so an old timer cannot take away a picture laid
  // later. Calling it with nothing frozen does nothing.
  void release_frozen() {
    if (frozen_timer) g_source_remove(frozen_timer);
    frozen_timer = 0;
    if (frozen) gtk_widget_destroy(frozen);
    frozen = nullptr;
  }
};

struct GtkWebHost::Impl::HostedView : HostedWebView, std::enable_shared_from_this<GtkWebHost::Impl::HostedView> {
  std::string id;
  std::string label;
  // Weak because the host's table owns the views: a strong pointer back would keep both alive in a
  // circle.
  std::weak_ptr<Impl> host;
  std::shared_ptr<PageEntry> entry;
  // Window thread only.
  WebKitWebView* widget = nullptr;
  // The last placement. It survives hiding, so `show_apart` can bring the view back at the same
  // size. Writes after the view is listed happen under `views_mu`.
  std::optional<layout::Rect> rect;
  // Atomic because `shown()` may be called away from the window's thread, where the value is set.
  std::atomic<bool> is_shown{false};
  // Shown for a picture while hidden from the page (window thread only).
  bool shown_apart = false;

  const std::string& window_id() const override { return id; }
  core::WebPageState page() const override {
    std::lock_guard lock(entry->mu);
    return entry->state;
  }
  bool shown() const override { return is_shown.load(); }
  Result<void, std::string> freeze_window() override;
  Result<void, std::string> unfreeze_window() override;
  Result<void, std::string> show_apart() override;
  Result<void, std::string> hide_apart() override;

  // Runs the script in the page and returns its value as JSON text. The task on the window's
  // thread only starts the script; WebKit's callback sets the answer later, and the caller waits
  // for that. A number 3 comes back as `3` and a string as a quoted one.
  Result<std::string, std::string> evaluate(const std::string& script, std::chrono::milliseconds timeout) override {
    using Evaluated = Result<std::string, std::string>;
    struct Call {
      std::shared_ptr<Reply<Evaluated>> answer;
    };
    GCancellable* cancel = g_cancellable_new();
    // The task may run after this call gave up waiting: it keeps the view alive itself.
    auto self = shared_from_this();
    // Gives the task a reference of its own besides the caller's. The two sides can finish in
    // either order after a timeout, so neither may rely on the other's.
    g_object_ref(cancel);
    auto r = ask<Evaluated>(
        [self, script, cancel](std::shared_ptr<Reply<Evaluated>> a) {
          WebKitWebView* widget = self->widget;
          // Drops the task's reference on each way out, including the one for a closed view. It
          // lives to the end of the task, so `cancel` is valid when passed to WebKit.
          std::unique_ptr<GCancellable, void (*)(gpointer)> keep(cancel, g_object_unref);
          if (!widget) return a->set(Err(std::string("the view is closed")));
          auto* call = new Call{std::move(a)};
          webkit_web_view_evaluate_javascript(
              widget, script.c_str(), -1, kControlWorld, nullptr, cancel,
              +[](GObject* source, GAsyncResult* res, gpointer p) {
                // The callback owns the `Call` and frees it on both paths. The answer is shared,
                // so setting it is valid even after the caller stopped waiting.
                std::unique_ptr<Call> c(static_cast<Call*>(p));
                GError* error = nullptr;
                JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
                if (!v) {
                  c->answer->set(Err(std::string(error ? error->message : "the script failed")));
                  if (error) g_error_free(error);
                  return;
                }
                // JSON has no undefined, so a script without a result gives `null`. The same text
                // stands in when the value cannot be written as JSON, such as a function.
                std::string text = "null";
                if (!jsc_value_is_undefined(v)) {
                  char* json = jsc_value_to_json(v, 0);
                  if (json) text = json;
                  g_free(json);
                }
                g_object_unref(v);
                c->answer->set(std::move(text));
              },
              call);
        },
        timeout);
    if (!r) {
      // Tells WebKit to give up the script once nobody waits for it. The callback still comes,
      // with an error, and frees its `Call`. If the script had not been started yet, the task
      // finds the token already cancelled.
      g_cancellable_cancel(cancel);
      g_object_unref(cancel);
      return Err(r.error().why == NoAnswer::Why::TimedOut ? std::string("timed out") : wait_failure(r.error()));
    }
    g_object_unref(cancel);
    return std::move(*r);
  }

  // Takes a PNG of the visible part of the page, not of its full length. A closed view, a failed
  // snapshot, an empty encoding and an expired wait all give no value, so the caller cannot tell
  // them apart.
  std::optional<std::string> capture_png() override {
    auto self = shared_from_this();
    auto r = ask<std::optional<std::string>>([self](std::shared_ptr<Reply<std::optional<std::string>>> a) {
      WebKitWebView* widget = self->widget;
      if (!widget) {
        std::fprintf(stderr, "웹뷰 캡처 실패: the view is closed\n");
        return;  // dropped: no picture
      }
      // WebKit's callback takes one plain pointer, so the shared answer is put on the heap and
      // passed through it. The callback takes it back into a `unique_ptr`, which frees it on each
      // path.
      auto* keep = new std::shared_ptr<Reply<std::optional<std::string>>>(std::move(a));
      webkit_web_view_get_snapshot(
          widget, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
          +[](GObject* source, GAsyncResult* res, gpointer p) {
            std::unique_ptr<std::shared_ptr<Reply<std::optional<std::string>>>> a(
                static_cast<std::shared_ptr<Reply<std::optional<std::string>>>*>(p));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (!surface) {
              if (error) g_error_free(error);
              (*a)->set(std::nullopt);
              return;
            }
            std::string png = png_of_surface(surface);
            cairo_surface_destroy(surface);
            (*a)->set(png.empty() ? std::nullopt : std::optional<std::string>(std::move(png)));
          },
          keep);
    }, kWait);
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  // Runs `work` on the window's thread with the native view. False means either that the view was
  // closed or that the wait failed; in both cases there is no result to use.
  bool with_native_view(const std::function<void(void*)>& work) override {
    // The caller's work may be gone once its wait ended: it runs only while waited for.
    auto self = shared_from_this();
    // Points at the caller's own function instead of copying it, which holds only because of
    // `Late::Skip` below. With a task that may run late, this pointer would dangle.
    const std::function<void(void*)>* job = &work;
    auto r = ask<bool>([self, job] {
      if (!self->widget) return false;
      (*job)(self->widget);
      return true;
    }, kWait, Late::Skip);
    return r && *r;
  }
};

namespace {

using Impl = GtkWebHost::Impl;
using HostedView = GtkWebHost::Impl::HostedView;

// Loads an allowed web page in `view` once the signal that asked for it has returned (the view is
// held until then); any other address is dropped.
void open_in_this_view(WebKitWebView* view, const char* uri, const WebAddressRule& rule) {
  // Copied because the string belongs to the request, which may be gone by the time the idle
  // callback runs.
  const std::string target = uri ? uri : "";
  auto parsed = url::parse(target);
  if (!parsed || !is_web_url_allowed(*parsed, rule)) return;
  struct Load {
    WebKitWebView* view;
    std::string uri;
  };
  // The load is put off until the signal has returned, and the cleanup function releases the view
  // and the record even if the source is removed before it ran. The reference keeps the object
  // alive should the widget be destroyed in between.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        auto* load = static_cast<Load*>(p);
        webkit_web_view_load_uri(load->view, load->uri.c_str());
        return G_SOURCE_REMOVE;
      },
      new Load{WEBKIT_WEB_VIEW(g_object_ref(view)), target},
      +[](gpointer p) {
        auto* load = static_cast<Load*>(p);
        g_object_unref(load->view);
        delete load;
      });
}

gboolean on_view_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer p) {
  auto* s = static_cast<ViewSignals*>(p);
  // Other decisions, such as the one about a response, are left to WebKit: returning FALSE lets
  // its default apply.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // FALSE lets the navigation proceed by WebKit's default. A refusal needs both the ignore call
    // and TRUE, which says that the decision has been dealt with.
    if (navigation_allowed(uri, s->rule)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A new window is never opened; a web page it would show opens in this view instead.
  webkit_policy_decision_ignore(decision);
  open_in_this_view(view, uri, s->rule);
  return TRUE;
}

// A page's own window.open asks for a new view without a policy decision first: none is given, and an
// allowed address opens in this view as a link to a new window does.
GtkWidget* on_view_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer p) {
  const auto* s = static_cast<const ViewSignals*>(p);
  if (WebKitURIRequest* request = webkit_navigation_action_get_request(action))
    open_in_this_view(view, webkit_uri_request_get_uri(request), s->rule);
  return nullptr;
}

void on_view_load(WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
  auto* s = static_cast<ViewSignals*>(p);
  // The stages between start and finish, such as a redirect or a commit, change no loading flag
  // but may bring a new address, so they refresh the state as well.
  if (event == WEBKIT_LOAD_STARTED) refresh_page(view, *s, Loading::Started);
  else if (event == WEBKIT_LOAD_FINISHED) refresh_page(view, *s, Loading::Finished);
  else refresh_page(view, *s, Loading::Unchanged);
}

void on_view_notify(WebKitWebView* view, GParamSpec*, gpointer p) {
  refresh_page(view, *static_cast<ViewSignals*>(p), Loading::Unchanged);
}

// The menu's items by the names the filter knows; every other item gets a name the filter drops.
const char* menu_item_name(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "selectAll";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return "copyImage";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return "copyLinkLocation";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return "copyImageLocation";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return "pasteAndMatchStyle";
    default: return "other";
  }
}

// A hosted page's menu keeps only its editing and copying items; with none left no menu is shown.
gboolean on_view_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Two lists built side by side: entry i describes item i. The indexes returned by the filter can
  // therefore be used on the items.
  std::vector<MenuEntry> entries;
  std::vector<WebKitContextMenuItem*> items;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    items.push_back(item);
    const bool separator = webkit_context_menu_item_is_separator(item);
    entries.push_back(MenuEntry{separator, separator ? "" : menu_item_name(item)});
  }
  const std::vector<std::size_t> kept = kept_menu_entries(entries);
  // Marks the indexes to keep before anything is removed. With three items and `kept` holding only
  // 0, the marks are true, false, false, and the last two items are taken out.
  std::vector<bool> stays(items.size(), false);
  for (std::size_t i : kept) stays[i] = true;
  for (std::size_t i = items.size(); i-- > 0;)
    if (!stays[i]) webkit_context_menu_remove(menu, items[i]);
  // TRUE tells WebKit that the menu has been handled, so an empty one does not appear.
  return kept.empty() ? TRUE : FALSE;
}

// Gives GTK the place of a hosted view within the overlay. For other children, such as the still
// picture, it returns FALSE and the overlay uses their alignment. It runs during layout on the
// window's thread and takes `views_mu`, so that lock must not be held there while a layout is
// forced.
gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer p) {
  auto* impl = static_cast<Impl*>(p);
  std::lock_guard lock(impl->views_mu);
  for (const auto& [label, v] : impl->views) {
    if (GTK_WIDGET(v->widget) != child || !v->rect) continue;
    allocation->x = v->rect->x;
    allocation->y = v->rect->y;
    // The size is unsigned and GTK's is a signed int: a width of 3000000000 becomes 2147483647
    // instead of turning negative.
    allocation->width = static_cast<int>(std::min<std::uint32_t>(v->rect->width, G_MAXINT));
    allocation->height = static_cast<int>(std::min<std::uint32_t>(v->rect->height, G_MAXINT));
    return TRUE;
  }
  return FALSE;
}

// Waits until the display has handled everything the window sent before this call.
Result<void, std::string> flush_window() {
  auto r = ask<bool>([] {
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_sync(d);
    return true;
  }, kWait);
  if (!r) return Err(wait_failure(r.error()));
  return Ok();
}

}  // namespace

GtkWebHost::GtkWebHost() : impl_(std::make_shared<Impl>()) {}

GtkWebHost::~GtkWebHost() = default;

// Connects the host to the window's parts; until then `attach` answers that there is no window.
// The rule is set under its lock because callers on other threads read it. Views copy the rule
// when they are made, so a later change would not reach those already open.
void GtkWebHost::bind(GtkWindow* window, GtkOverlay* overlay, WebKitWebView* main_view, WebAddressRule rule,
                      std::string data_dir) {
  {
    std::lock_guard lock(impl_->rule_mu);
    impl_->rule = std::move(rule);
  }
  impl_->window = window;
  impl_->overlay = overlay;
  impl_->main_view = main_view;
  // Hosted pages keep their data apart from the shell's own page, and get no script of the shell.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (data_dir + "/webview/sites/data").c_str(), "base-cache-directory",
      (data_dir + "/webview/sites/cache").c_str(), nullptr);
  impl_->sites = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager, so the local one is given back here.
  g_object_unref(data);
  // Passes a plain pointer that keeps nothing alive: `unbind` has to run while the overlay exists
  // and before the host goes away.
  impl_->position_handler = g_signal_connect(overlay, "get-child-position", G_CALLBACK(&on_child_position), impl_.get());
}

// Closes everything on the window's thread. Callers may still hold a `HostedView` afterwards, but
// its null `widget` makes their tasks answer that the view is closed.
void GtkWebHost::unbind() {
  std::map<std::string, std::shared_ptr<Impl::HostedView>> views;
  {
    std::lock_guard lock(impl_->views_mu);
    // The table is emptied under the lock and the widgets are destroyed outside it, because
    // `on_child_position` takes the same lock and GTK may run handlers while destroying.
    views.swap(impl_->views);
  }
  for (auto& [label, v] : views)
    if (v->widget) {
      gtk_widget_destroy(GTK_WIDGET(v->widget));
      v->widget = nullptr;
    }
  // Done while `overlay` is still set, because the picture is a child of it and its timer belongs
  // to the same state.
  impl_->release_frozen();
  if (impl_->overlay && impl_->position_handler) g_signal_handler_disconnect(impl_->overlay, impl_->position_handler);
  impl_->position_handler = 0;
  impl_->window = nullptr;
  impl_->overlay = nullptr;
  impl_->main_view = nullptr;
  if (impl_->sites) g_object_unref(impl_->sites);
  impl_->sites = nullptr;
  impl_->reports->set_report({});
}

void GtkWebHost::set_report(core::WebPageReport report) { impl_->reports->set_report(std::move(report)); }

// Makes a hidden view for the window and starts loading its address. The address is checked first,
// even for a window that already has a page. For such a window the current state is returned as it
// is: the new address is not loaded, which is the job of `navigate`.
Result<core::WebPageState, CoreError> GtkWebHost::attach(const std::string& window_id, const std::string& address) {
  const WebAddressRule rule = impl_->current_rule();
  QV_TRY_ASSIGN(url::Url parsed, check_web_url(address, window_id, rule));
  std::lock_guard attach_lock(impl_->attach_mu);
  {
    std::lock_guard lock(impl_->pages_mu);
    if (auto it = impl_->pages.find(window_id); it != impl_->pages.end()) {
      std::lock_guard entry_lock(it->second->mu);
      return it->second->state;
    }
  }
  // Started before the view, because its first signals already push states. A later failure leaves
  // the thread running, and the next attach finds it there.
  if (auto started = impl_->reports->start(); !started)
    return Err(err_web_host_attach_failed(window_id, "no thread for the page reports: " + started.error()));
  auto entry = std::make_shared<PageEntry>();
  entry->state.url = parsed.href();
  auto view = std::make_shared<Impl::HostedView>();
  view->id = window_id;
  view->label = "web-" + window_id;
  view->host = impl_;
  view->entry = entry;

  enum class Step { Ok, NoWindow, Failed };
  std::shared_ptr<Impl> impl = impl_;
  // Captures shared pointers and copies only, since it runs on another thread. It does not touch
  // `pages`: the caller enters the id there after success, so a failed attach can be tried again.
  auto make = [impl, view, entry, rule, href = parsed.href()] {
    if (!impl->window || !impl->overlay) return Step::NoWindow;
    auto* widget = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->sites, nullptr));
    if (!widget) return Step::Failed;
    WebKitSettings* settings = webkit_web_view_get_settings(widget);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // One record serves the view's handlers. The widget owns it through `g_object_set_data_full`,
    // so it lives as long as the widget and needs no cleanup in `detach` or `unbind`.
    auto* signals = new ViewSignals{view->id, entry, rule, impl->reports};
    g_object_set_data_full(G_OBJECT(widget), "qv-view-signals", signals,
                           +[](gpointer p) { delete static_cast<ViewSignals*>(p); });
    g_signal_connect(widget, "decide-policy", G_CALLBACK(&on_view_policy), signals);
    g_signal_connect(widget, "load-changed", G_CALLBACK(&on_view_load), signals);
    g_signal_connect(widget, "notify::uri", G_CALLBACK(&on_view_notify), signals);
    g_signal_connect(widget, "notify::title", G_CALLBACK(&on_view_notify), signals);
    using ListSignals = std::pair<WebKitWebView*, ViewSignals*>;
    // The history list is an object of its own and its signal does not pass the view, so the
    // handler gets a pair of view and record. The pair is freed with the connection, while the
    // record stays with the widget.
    g_signal_connect_data(webkit_web_view_get_back_forward_list(widget), "changed",
                          G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer p) {
                            auto* s = static_cast<ListSignals*>(p);
                            refresh_page(s->first, *s->second, Loading::Unchanged);
                          }),
                          new ListSignals(widget, signals),
                          +[](gpointer p, GClosure*) { delete static_cast<ListSignals*>(p); }, GConnectFlags(0));
    g_signal_connect(widget, "create", G_CALLBACK(&on_view_create), signals);
    g_signal_connect(widget, "context-menu", G_CALLBACK(&on_view_context_menu), nullptr);
    view->widget = widget;
    // A size of 1 x 1 until the first placement. If `show_apart` comes before any `place`, this is
    // also the size it waits for.
    view->rect = layout::Rect{0, 0, 1, 1};
    gtk_overlay_add_overlay(impl->overlay, GTK_WIDGET(widget));
    impl->keep_frozen_on_top();
    // Hidden until the first placement.
    gtk_widget_hide(GTK_WIDGET(widget));
    {
      std::lock_guard lock(impl->views_mu);
      // Entered on the window's thread once the widget is complete, so a view found in the table
      // has its widget and its rectangle.
      impl->views[view->label] = view;
    }
    // Loaded after the handlers are connected, so the first navigation passes the address rule and
    // its progress is reported.
    webkit_web_view_load_uri(widget, href.c_str());
    refresh_page(widget, *signals, Loading::Unchanged);
    return Step::Ok;
  };
  // An attach answered with an error leaves nothing behind: the view is made only while the caller waits.
  auto made = ask<Step>(std::move(make), kWait, Late::Skip);
  if (!made) return Err(err_web_host_attach_failed(window_id, made.error().text()));
  const Step step = *made;
  if (step == Step::NoWindow) return Err(err_web_host_attach_main_window_not_found());
  if (step == Step::Failed) return Err(err_web_host_attach_failed(window_id, "the view could not be made"));
  {
    std::lock_guard lock(impl_->pages_mu);
    impl_->pages[window_id] = entry;
  }
  std::lock_guard entry_lock(entry->mu);
  return entry->state;
}

// Shows the view at `bounds`, or hides it when there are none. Hiding keeps the page and its last
// rectangle. The call returns once the change has been asked for; GTK does the layout later, which
// is why `show_apart` has a wait of its own.
Result<void, CoreError> GtkWebHost::place(const std::string& window_id, const std::optional<layout::Rect>& bounds) {
  auto view = impl_->find_view(window_id);
  if (!view) return Err(err_web_host_view_not_found(window_id));
  std::shared_ptr<Impl> impl = impl_;
  auto r = ask<bool>([impl, view, bounds] {
    if (!view->widget) return false;
    GtkWidget* w = GTK_WIDGET(view->widget);
    if (bounds) {
      {
        std::lock_guard lock(impl->views_mu);
        // Written under the same lock that `on_child_position` reads it with, then followed by a
        // resize request, as without one the overlay might keep the old place.
        view->rect = bounds;
      }
      gtk_widget_show(w);
      gtk_widget_queue_resize(GTK_WIDGET(impl->overlay));
      view->is_shown = true;
    } else {
      gtk_widget_hide(w);
      view->is_shown = false;
    }
    // A placement decides visibility from here on, so a following `hide_apart` leaves the view as
    // this call set it.
    view->shown_apart = false;
    return true;
  }, kWait);
  if (!r) return Err(err_web_host_place_failed(window_id, r.error().text()));
  if (!*r) return Err(err_web_host_place_failed(window_id, "the view is closed"));
  return Ok();
}

// Success means that the load was started, not that the page arrived. How it goes on is seen in
// the page state and its reports.
Result<void, CoreError> GtkWebHost::navigate(const std::string& window_id, const std::string& address) {
  auto view = impl_->find_view(window_id);
  if (!view) return Err(err_web_host_view_not_found(window_id));
  QV_TRY_ASSIGN(url::Url parsed, check_web_url(address, window_id, impl_->current_rule()));
  auto r = ask<bool>([view, href = parsed.href()] {
    if (!view->widget) return false;
    webkit_web_view_load_uri(view->widget, href.c_str());
    return true;
  }, kWait);
  if (!r) return Err(err_web_host_navigate_failed(window_id, r.error().text()));
  if (!*r) return Err(err_web_host_navigate_failed(window_id, "the view is closed"));
  return Ok();
}

// Steps through the history, reloads or stops. Going back with no earlier page does nothing and
// still counts as success.
Result<void, CoreError> GtkWebHost::history(const std::string& window_id, core_request::WebHistoryAction action) {
  auto view = impl_->find_view(window_id);
  if (!view) return Err(err_web_host_view_not_found(window_id));
  using A = core_request::WebHistoryAction;
  auto step = [view, action] {
    WebKitWebView* w = view->widget;
    if (!w) return false;
    switch (action) {
      case A::Back:
        if (webkit_web_view_can_go_back(w)) webkit_web_view_go_back(w);
        break;
      case A::Forward:
        if (webkit_web_view_can_go_forward(w)) webkit_web_view_go_forward(w);
        break;
      case A::Reload:
        webkit_web_view_reload(w);
        break;
      case A::Stop:
        webkit_web_view_stop_loading(w);
        break;
    }
    return true;
  };
  if (action == A::Reload) {
    // No wait for the page.
    dispatch([step] { (void)step(); });
    return Ok();
  }
  auto r = ask<bool>(step, kWait);
  if (!r) return Err(err_web_host_history_failed(window_id, r.error().text()));
  if (!*r) return Err(err_web_host_history_failed(window_id, "the view is closed"));
  return Ok();
}

// Forgets the window and closes its view. An unknown window gives success, so the call can be
// repeated. The page entry goes first: from then on `control` refuses the window, even while the
// view waits to be closed.
Result<void, CoreError> GtkWebHost::detach(const std::string& window_id) {
  {
    std::lock_guard lock(impl_->pages_mu);
    impl_->pages.erase(window_id);
  }
  {
    std::lock_guard lock(impl_->control_mu);
    impl_->control.erase(window_id);
  }
  auto view = impl_->find_view(window_id);
  if (!view) return Ok();
  std::shared_ptr<Impl> impl = impl_;
  // If the wait runs out, the task may still close the view later. By then the page and control
  // entries are gone in any case.
  auto r = ask<bool>([impl, view] {
    {
      std::lock_guard lock(impl->views_mu);
      impl->views.erase(view->label);
    }
    if (view->widget) gtk_widget_destroy(GTK_WIDGET(view->widget));
    // Set in the same task as the destruction, so no other task on this thread can see a pointer
    // to a destroyed widget.
    view->widget = nullptr;
    view->is_shown = false;
    return true;
  }, kWait);
  // Only the wait can fail here (closing the view cannot): its text is the one detail.
  if (!r) return Err(err_web_host_detach_failed(std::nullopt, r.error().text()));
  return Ok();
}

Result<decl::WindowControlResult, CoreError> GtkWebHost::control(const std::string& window_id,
                                                                 const decl::WindowControlOperation& operation) {
  auto view = impl_->find_view(window_id);
  if (!view) return Err(err_web_host_view_not_found(window_id));
  {
    std::lock_guard lock(impl_->pages_mu);
    // The view can outlive its page entry for a moment during `detach`; this check keeps a new
    // operation from starting then.
    if (!impl_->pages.contains(window_id)) return Err(err_web_host_view_not_found(std::nullopt));
  }
  std::shared_ptr<Impl::ControlSlot> slot;
  {
    std::lock_guard lock(impl_->control_mu);
    auto& s = impl_->control[window_id];
    if (!s) s = std::make_shared<Impl::ControlSlot>();
    slot = s;
  }
  auto runner = web_control_runner();
  if (!runner) return Err(err_web_control_platform_unsupported(window_id));
  // Waits for an earlier operation on the same window. The runner gets `memory` by reference, so
  // what it stores there is available to the next one.
  std::lock_guard run_lock(slot->mu);
  return runner(*view, slot->memory, operation);
}

Result<std::optional<std::string>, CoreError> GtkWebHost::capture_web_view(const std::string& window_id) {
  auto view = impl_->find_view(window_id);
  if (!view) return Err(err_web_host_view_not_found(window_id));
  return view->capture_png();
}

// Takes the scale first and the picture second, in two tasks. A missing view or window is an
// error, but a failed picture is not: at scale 2 with no snapshot the result carries 2 and no PNG.
Result<std::optional<core::ShellCapture>, CoreError> GtkWebHost::capture_shell() {
  enum class Found { Ok, NoView, NoWindow };
  std::shared_ptr<Impl> impl = impl_;
  auto found = ask<std::pair<Found, double>>([impl] {
    if (!impl->main_view) return std::pair{Found::NoView, 1.0};
    if (!impl->window) return std::pair{Found::NoWindow, 1.0};
    return std::pair{Found::Ok, static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(impl->window)))};
  }, kWait);
  if (!found) return Err(err_web_host_capture_scale_failed(found.error().text()));
  if (found->first == Found::NoView) return Err(err_web_host_capture_main_view_not_found());
  if (found->first == Found::NoWindow) return Err(err_web_host_capture_main_window_not_found());
  auto shot = ask<std::optional<std::string>>([impl](std::shared_ptr<Reply<std::optional<std::string>>> a) {
    // The view is tested again because `unbind` may have run between the two tasks. Returning
    // without an answer leaves the result without a picture.
    if (!impl->main_view) return;
    auto* keep = new std::shared_ptr<Reply<std::optional<std::string>>>(std::move(a));
    webkit_web_view_get_snapshot(
        impl->main_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer p) {
          std::unique_ptr<std::shared_ptr<Reply<std::optional<std::string>>>> a(
              static_cast<std::shared_ptr<Reply<std::optional<std::string>>>*>(p));
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
          if (!surface) return (*a)->set(std::nullopt);
          std::string png = png_of_surface(surface);
          cairo_surface_destroy(surface);
          (*a)->set(png.empty() ? std::nullopt : std::optional<std::string>(std::move(png)));
        },
        keep);
  }, kWait);
  core::ShellCapture out;
  out.scale = found->second;
  if (shot && *shot) out.png = std::move(**shot);
  return std::optional<core::ShellCapture>(std::move(out));
}

namespace {

enum class FreezeOutcome { Ok, NoWindow, Failed };
using FreezeAnswer = std::pair<FreezeOutcome, std::string>;

// Lays the still copy of what the window shows now over it, with the timer that takes it away
// (window thread).
FreezeAnswer lay_frozen_copy(const std::shared_ptr<Impl>& impl) {
  if (!impl->window || !impl->overlay) return {FreezeOutcome::NoWindow, ""};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(impl->window));
  if (!gdk) return {FreezeOutcome::Failed, "the main window has no native window"};
  impl->release_frozen();  // another freeze may have laid one meanwhile
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(impl->overlay));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(impl->overlay));
  if (width <= 0 || height <= 0) return {FreezeOutcome::Failed, "메인 창 크기가 비었습니다."};
  GdkWindow* area = gtk_widget_get_window(GTK_WIDGET(impl->overlay));
  int x = 0, y = 0;
  // The copy is taken in window coordinates, so the overlay's origin has to be found first. With a
  // 30 pixel bar above the overlay, x is 0 and y is 30, and the bar is left out of the copy.
  if (area) gtk_widget_translate_coordinates(GTK_WIDGET(impl->overlay), GTK_WIDGET(impl->window), 0, 0, &x, &y);
  GdkPixbuf* copy = gdk_pixbuf_get_from_window(gdk, x, y, width, height);
  if (!copy) return {FreezeOutcome::Failed, "정지 화면 비트맵을 만들지 못했습니다."};
  GtkWidget* picture = gtk_image_new_from_pixbuf(copy);
  g_object_unref(copy);
  gtk_widget_set_halign(picture, GTK_ALIGN_FILL);
  gtk_widget_set_valign(picture, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(impl->overlay, picture);
  // Lets the pointer reach what lies under the picture, which covers the overlay but should not
  // take its clicks.
  gtk_overlay_set_overlay_pass_through(impl->overlay, picture, TRUE);
  impl->frozen = picture;
  impl->keep_frozen_on_top();
  gtk_widget_show(picture);
  // The timer holds the host weakly, so a pending picture does not keep it alive. If the host has
  // gone, the callback only frees its own record.
  std::weak_ptr<Impl> weak = impl;
  impl->frozen_timer = g_timeout_add(
      kFrozenFrameLifetimeMs,
      +[](gpointer p) -> gboolean {
        auto* w = static_cast<std::weak_ptr<Impl>*>(p);
        if (auto i = w->lock()) {
          // Cleared because this source ends by returning `G_SOURCE_REMOVE`; `release_frozen`
          // would otherwise try to remove an id that no longer exists.
          i->frozen_timer = 0;
          if (i->frozen) gtk_widget_destroy(i->frozen);
          i->frozen = nullptr;
        }
        delete w;
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Impl>(weak));
  return {FreezeOutcome::Ok, ""};
}

// What waits for the window to paint itself once more without the earlier picture.
struct RepaintWait {
  std::shared_ptr<Impl> impl;
  std::shared_ptr<Reply<FreezeAnswer>> answer;
  gulong handler = 0;
};

// Replaces any earlier picture, lays a new one, then waits until the display has it, so the window
// is covered when the call returns. On success the value is true.
Result<bool, CoreError> freeze_host(const std::shared_ptr<Impl>& impl) {
  // Read before `ask`, since inside the task the thread is the window's in either case and would
  // tell nothing about the caller.
  const bool asked_on_window = on_main_context_thread();
  auto shown = ask<FreezeAnswer>([impl, asked_on_window](std::shared_ptr<Reply<FreezeAnswer>> a) {
    if (!impl->window || !impl->overlay) return a->set({FreezeOutcome::NoWindow, ""});
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(impl->window));
    if (!gdk) return a->set({FreezeOutcome::Failed, "the main window has no native window"});
    // An earlier picture goes before the new one is taken.
    const bool had_picture = impl->frozen != nullptr;
    impl->release_frozen();
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(impl->overlay));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(impl->overlay));
    const bool iconified = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // A window that is minimised, unmapped or without size has nothing on screen to copy, so the
    // freeze fails here instead of laying an empty picture.
    if (width <= 0 || height <= 0 || iconified || !gtk_widget_get_mapped(GTK_WIDGET(impl->window)))
      return a->set({FreezeOutcome::Failed, "메인 창 크기가 비었습니다."});
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(impl->window));
    // The window still shows the earlier picture until it paints again: the copy is taken once it has
    // (on the window's own thread the loop cannot turn, so the copy is taken at once).
    if (!had_picture || !clock || asked_on_window) return a->set(lay_frozen_copy(impl));
    // The wait is freed when its handler goes: after it ran, or with the window's clock.
    auto* wait = new RepaintWait{impl, std::move(a), 0};
    // The id is stored before the handler can run, as both happen on the window's thread. The
    // handler needs it to disconnect itself after one paint; otherwise each later paint would lay
    // another picture.
    wait->handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer p) {
          auto* w = static_cast<RepaintWait*>(p);
          // The answer is set before disconnecting, because `w` must not be used after that.
          w->answer->set(lay_frozen_copy(w->impl));
          g_signal_handler_disconnect(c, w->handler);  // frees `w`
        }),
        wait, +[](gpointer p, GClosure*) { delete static_cast<RepaintWait*>(p); }, GConnectFlags(0));
    // Asks for the paint that the handler waits for. An idle window might otherwise not paint
    // before the wait ran out.
    gtk_widget_queue_draw(GTK_WIDGET(impl->window));
  }, kWait);
  if (!shown) return Err(err_web_host_freeze_failed(shown.error().text()));
  if (shown->first == FreezeOutcome::NoWindow) return Err(err_web_host_freeze_main_window_not_found());
  if (shown->first == FreezeOutcome::Failed) return Err(err_web_host_freeze_failed(shown->second));
  // The picture is laid but not known to be on the display, so the freeze counts as failed and the
  // picture is taken down again.
  if (auto flushed = flush_window(); !flushed) {
    (void)ask<bool>([impl] {
      impl->release_frozen();
      return true;
    }, kWait);
    return Err(err_web_host_freeze_failed(flushed.error()));
  }
  return true;
}

// Flushes, removes the picture and flushes again. The first flush brings what was drawn under the
// picture to the display before it is uncovered; the last one waits for the uncovering itself. A
// failed step does not stop the next, so the picture is still removed, and the first failure is
// the one reported.
Result<void, CoreError> unfreeze_host(const std::shared_ptr<Impl>& impl) {
  std::optional<std::string> first_failure;
  if (auto f = flush_window(); !f) first_failure = f.error();
  auto hidden = ask<bool>([impl] {
    impl->release_frozen();
    return true;
  }, kWait);
  if (!hidden && !first_failure) first_failure = wait_failure(hidden.error());
  if (auto f = flush_window(); !f && !first_failure) first_failure = f.error();
  if (first_failure) return Err(err_web_host_unfreeze_failed(*first_failure));
  return Ok();
}

}  // namespace

Result<bool, CoreError> GtkWebHost::freeze() { return freeze_host(impl_); }

Result<void, CoreError> GtkWebHost::unfreeze() { return unfreeze_host(impl_); }

Result<void, std::string> HostedView::freeze_window() {
  // The lock fails once the host is gone, and the strong pointer keeps it alive for the rest of
  // the call.
  auto impl = host.lock();
  if (!impl) return Err(std::string("the web host is gone"));
  auto r = freeze_host(impl);
  if (!r) return Err(r.error().message);
  return Ok();
}

Result<void, std::string> HostedView::unfreeze_window() {
  auto impl = host.lock();
  if (!impl) return Err(std::string("the web host is gone"));
  auto r = unfreeze_host(impl);
  if (!r) return Err(r.error().message);
  return Ok();
}

// Makes a hidden view visible for a picture without marking it as placed, so `shown()` still
// answers false. If a still picture is up, it stays on top and the user does not see the view
// appear. `hide_apart` undoes it.
Result<void, std::string> HostedView::show_apart() {
  auto impl = host.lock();
  if (!impl) return Err(std::string("the web host is gone"));
  auto self = shared_from_this();
  auto shown = ask<bool>([impl, self] {
    if (!self->widget || !impl->overlay) return false;
    if (self->is_shown) return true;  // placed over the page: already shown
    self->shown_apart = true;
    gtk_widget_show(GTK_WIDGET(self->widget));
    gtk_widget_queue_resize(GTK_WIDGET(impl->overlay));
    impl->keep_frozen_on_top();
    return true;
  }, kWait);
  if (!shown) return Err(wait_failure(shown.error()));
  if (!*shown) return Err(std::string("the view is closed"));
  // The picture needs the view on screen at its size: wait (bounded) for the layout to reach it.
  for (int i = 0; i < 40; ++i) {
    auto laid_out = ask<bool>([self] {
      if (!self->widget) return false;
      GtkWidget* w = GTK_WIDGET(self->widget);
      if (!gtk_widget_get_mapped(w)) return false;
      GtkAllocation a;
      gtk_widget_get_allocation(w, &a);
      const layout::Rect r = self->rect.value_or(layout::Rect{0, 0, 1, 1});
      // With a rectangle of 800 x 600 and a view still allocated 1 x 1 this is false and the loop
      // goes on; it ends when both sides match.
      return a.width == static_cast<int>(r.width) && a.height == static_cast<int>(r.height);
    }, kWait);
    if (!laid_out) return Err(wait_failure(laid_out.error()));
    if (*laid_out) return flush_window();
    std::this_thread::sleep_for(25ms);
  }
  // A layout that has not reached the size in time is no error: the caller goes on with the view
  // as it is.
  return flush_window();
}

Result<void, std::string> HostedView::hide_apart() {
  auto self = shared_from_this();
  auto hidden = ask<bool>([self] {
    if (!self->widget) return false;
    // Hides only what `show_apart` showed. A `place` made in between clears `shown_apart`, so a
    // view that now belongs on the page stays visible.
    if (self->shown_apart && !self->is_shown) gtk_widget_hide(GTK_WIDGET(self->widget));
    self->shown_apart = false;
    return true;
  }, kWait);
  if (!hidden) return Err(wait_failure(hidden.error()));
  if (!*hidden) return Err(std::string("the view is closed"));
  return Ok();
}

}  // namespace qv::shell
