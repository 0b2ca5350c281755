// The main window on GTK 3 with one WebKit view showing the page. GTK is touched on the main thread only:
// the core's threads reach it through the main context (shell/main_context.h), in order.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "core/entry/dispatch.h"
#include "core/web_views/web_views.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "shell/linux_host.h"
#include "shell/file_filter_gtk.h"
#include "shell/main_context.h"
#include "shell/shell_run.h"
#include "shell/shortcuts.h"
#include "shell/updater.h"
#include "shell/web_control.h"
#include "shell/web_host_gtk.h"
#include "shell/window.h"

namespace qv::shell {

namespace {

constexpr int kWidth = 1440, kHeight = 900, kMinWidth = 960, kMinHeight = 600;
// After the page was asked to close and did not finish within this time, another close request closes
// the program: a page that stopped answering must not keep it open for good.
constexpr auto kCloseAnswerWait = std::chrono::seconds(10);
constexpr const char* kShellWorld = "quorvellanta-shell";
// A file dialog still open after this long is closed as if cancelled, so the core's thread that asked for it
// does not wait for good (a window whose loop has ended answers nothing).
constexpr auto kDialogWait = std::chrono::minutes(30);

void apply_theme(int theme) {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) {
    std::fprintf(stderr, "창 테마를 바꾸지 못했습니다: no settings\n");
    return;
  }
  // 0 follows the system (the desktop's own setting), 1 light, 2 dark.
  static const gboolean system_dark = [s] {
    gboolean d = FALSE;
    g_object_get(s, "gtk-application-prefer-dark-theme", &d, nullptr);
    return d;
  }();
  const gboolean dark = theme == 2 ? TRUE : theme == 1 ? FALSE : system_dark;
  g_object_set(s, "gtk-application-prefer-dark-theme", dark, nullptr);
}

std::optional<std::filesystem::path> file_of(GFile* f) {
  if (!f) return std::nullopt;
  char* p = g_file_get_path(f);
  if (!p) return std::nullopt;  // not a file-system path
  std::filesystem::path out(p);
  g_free(p);
  return out;
}

class Window;

class GtkDialogs : public Dialogs {
 public:
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}
  std::optional<std::filesystem::path> pick_folder() override {
    auto r = run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, {}, "");
    if (!r || r->empty()) return std::nullopt;
    return r->front();
  }
  std::optional<std::vector<std::filesystem::path>> pick_files(const std::vector<core::ShellHost::FileFilter>& filters,
                                                               bool multiple) override {
    auto r = run(GTK_FILE_CHOOSER_ACTION_OPEN, multiple, filters, "");
    if (!r || r->empty()) return std::nullopt;
    if (!multiple) r->resize(1);
    return r;
  }
  std::optional<std::filesystem::path> pick_save_path(const std::string& suggested) override {
    auto r = run(GTK_FILE_CHOOSER_ACTION_SAVE, false, {}, suggested);
    if (!r || r->empty()) return std::nullopt;
    return r->front();
  }
  void set_theme(int theme) override {
    dispatch([theme] { apply_theme(theme); });
  }

 private:
  using Paths = std::optional<std::vector<std::filesystem::path>>;
  // Shows the dialog on the main thread and blocks this (core) thread until it closes, or until the time
  // limit, when the dialog is closed and the answer is no choice.
  Paths run(GtkFileChooserAction action, bool multiple, std::vector<core::ShellHost::FileFilter> filters,
            std::string suggested) {
    // The dialog while it is open; read and written on the main thread only.
    auto open = std::make_shared<GtkFileChooserNative*>(nullptr);
    GtkWindow* parent = parent_;
    auto r = ask<Paths>(
        [=](std::shared_ptr<Reply<Paths>> reply) {
          GtkFileChooserNative* d = gtk_file_chooser_native_new(nullptr, parent, action, nullptr, nullptr);
          *open = d;
          GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
          gtk_file_chooser_set_select_multiple(fc, multiple);
          if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
            if (!suggested.empty()) gtk_file_chooser_set_current_name(fc, suggested.c_str());
          }
          for (const auto& f : filters) gtk_file_chooser_add_filter(fc, file_filter_new(f));
          struct Pending {
            std::shared_ptr<Reply<Paths>> reply;
            std::shared_ptr<GtkFileChooserNative*> open;
          };
          g_signal_connect_data(d, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer p) {
                                  auto* pending = static_cast<Pending*>(p);
                                  *pending->open = nullptr;
                                  pending->reply->set(chosen_paths(GTK_FILE_CHOOSER(dialog), response));
                                  g_object_unref(dialog);
                                }),
                                new Pending{std::move(reply), open},
                                +[](gpointer p, GClosure*) { delete static_cast<Pending*>(p); }, GConnectFlags(0));
          gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
        },
        kDialogWait);
    if (r) return std::move(*r);
    dispatch([open] {
      if (GtkFileChooserNative* d = *open) {
        *open = nullptr;
        gtk_native_dialog_hide(GTK_NATIVE_DIALOG(d));  // no response follows
        g_object_unref(d);
      }
    });
    return std::nullopt;
  }

  // The dialog's answer: the chosen paths, or none when it was cancelled or a choice is no local file.
  static Paths chosen_paths(GtkFileChooser* chooser, gint response) {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    std::vector<std::filesystem::path> paths;
    bool all = true;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* i = files; i; i = i->next) {
      auto p = file_of(G_FILE(i->data));
      if (p) paths.push_back(*p);
      else all = false;
    }
    g_slist_free_full(files, g_object_unref);
    if (!all || paths.empty()) return std::nullopt;
    return paths;
  }
  GtkWindow* parent_;
};

std::optional<ShortcutKey> shortcut_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return ShortcutKey::ArrowLeft;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return ShortcutKey::ArrowRight;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return ShortcutKey::Tab;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return ShortcutKey::PageDown;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return ShortcutKey::PageUp;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return ShortcutKey::ArrowUp;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return ShortcutKey::ArrowDown;
    default: return std::nullopt;
  }
}

class Window {
 public:
  Window(ShellApp& app, std::shared_ptr<LinuxHost> host, std::shared_ptr<GtkWebHost> web)
      : app_(app), host_(std::move(host)), web_(std::move(web)) {}

  void build() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, "quorvellanta");
    gtk_window_set_default_size(window_, kWidth, kHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_set_role(window_, "main");

    apply_theme(static_cast<int>(app_.core().store().read([](const core::CoreState& st) { return st.theme; })));

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (app_.data_dir() / "webview" / "data").c_str(), "base-cache-directory",
        (app_.data_dir() / "webview" / "cache").c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    content_ = webkit_user_content_manager_new();
    // Match patterns carry no port; navigation away from our own origin is refused below.
    const std::string allow = "http://127.0.0.1/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    const std::string bridge = native_bridge_script();
    WebKitUserScript* bs = webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld,
                                                            allow_list, nullptr);
    webkit_user_content_manager_add_script(content_, bs);
    webkit_user_script_unref(bs);
    const std::string script = interface_script(app_.page().base(), true);
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_, us);
    webkit_user_script_unref(us);
    // Only the shell's own script world sees the handler; the page's frames do not.
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "qvShell", kShellWorld);
    g_signal_connect(content_, "script-message-with-reply-received::qvShell", G_CALLBACK(&Window::on_message), this);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content_, nullptr));
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (std::getenv("QV_SHELL_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&Window::on_permission), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Window::on_load_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Window::on_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                       return nullptr;
                     }),
                     nullptr);

    // The page fills the window; hosted web views lie over it in the same overlay.
    overlay_ = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));
    if (web_) {
      WebAddressRule rule;
      if (auto o = url::parse(app_.page().origin()); o && o->port) rule.refused_loopback_ports.push_back(*o->port);
      web_->bind(window_, overlay_, view_, std::move(rule), app_.data_dir().string());
    }
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&Window::on_key_press), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(&Window::on_key_release), this);
    // A key let go while the window lacks focus sends no release here: forget every held key when the
    // focus leaves, or the next real press of that key would be taken for a repeat.
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer p) -> gboolean {
                       static_cast<Window*>(p)->down_.clear();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&Window::on_delete), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&Window::on_window_state), this);
    g_signal_connect(window_, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                       static_cast<Window*>(p)->app_.core().set_shell_window_flag(false);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

    host_->set_dialogs(std::make_shared<GtkDialogs>(window_));
    webkit_web_view_load_uri(view_, (app_.page().origin() + "/").c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
  }

  // Sends a shell event to the page of the main view.
  void emit(const char* name, const std::string& payload_json) {
    if (!view_) return;
    const std::string js = std::string("window.__qvShellEmit && window.__qvShellEmit(") +
                           json::to_string(json::Value(name)) + ", " + payload_json + ");";
    webkit_web_view_evaluate_javascript(view_, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // After the loop: the work the window started off the main thread has ended.
  void join_work() {
    for (auto& t : finishing_) t.join();
    finishing_.clear();
  }

  void close_program() {
    if (window_) {
      GtkWidget* w = GTK_WIDGET(window_);
      window_ = nullptr;
      if (web_) web_->unbind();
      host_->set_dialogs(nullptr);
      gtk_widget_destroy(w);
    }
  }

 private:
  bool own_origin(const char* uri) const {
    if (!uri) return false;
    const std::string& o = app_.page().origin();
    std::string_view u(uri);
    return u.starts_with(o) && (u.size() == o.size() || u[o.size()] == '/' || u[o.size()] == '?' || u[o.size()] == '#');
  }

  // Closing always goes through close_program: the web host lets go of its views and the overlay before
  // the window (and they with it) are destroyed, so nothing touches them afterwards.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer p) {
    auto* self = static_cast<Window*>(p);
    if (!self->app_.close_ready().load()) {
      self->close_program();
      return TRUE;
    }
    const auto now = std::chrono::steady_clock::now();
    if (self->close_asked_ && now - *self->close_asked_ > kCloseAnswerWait) {
      std::fprintf(stderr, "qv-shell: the page did not finish closing; closing without it\n");
      self->close_program();
      return TRUE;
    }
    if (!self->close_asked_) self->close_asked_ = now;
    self->emit("shell-close-requested", "null");
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
    auto* self = static_cast<Window*>(p);
    if (event == WEBKIT_LOAD_STARTED) {
      self->app_.close_ready().store(false);
      self->close_asked_.reset();
    }
  }

  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer p) {
    auto* self = static_cast<Window*>(p);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      if (self->own_origin(uri)) return FALSE;
      // Frames inside the page (data:, blob:, about:) are the page's own business.
      const char* frame = webkit_navigation_policy_decision_get_frame_name(nav);
      (void)frame;
      std::string_view u(uri ? uri : "");
      if (!webkit_navigation_action_is_redirect(action) && (u.starts_with("data:") || u.starts_with("blob:") ||
                                                            u.starts_with("about:")))
        return FALSE;
    }
    // Leaving the page, or a new window: web addresses open in the browser, nothing else opens.
    std::string_view u(uri ? uri : "");
    if (webkit_navigation_action_is_user_gesture(action) && (u.starts_with("https://") || u.starts_with("http://")))
      (void)self->host_->open_url(std::string(u));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer p) {
    auto* self = static_cast<Window*>(p);
    if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
    // The request does not say which frame asks; a frame can ask only after the user acted in it, which
    // takes the focus from the page, so the page itself asks only while the user acts in it.
    if (self->own_origin(webkit_web_view_get_uri(view)) && self->input_in_page_)
      webkit_permission_request_allow(request);
    else webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean on_key_press(GtkWidget*, GdkEventKey* e, gpointer p) {
    auto* self = static_cast<Window*>(p);
    auto key = shortcut_key(e->keyval);
    if (!key) return FALSE;
    const GdkModifierType m = static_cast<GdkModifierType>(e->state);
    KeyState s;
    s.ctrl = m & GDK_CONTROL_MASK;
    s.alt = m & GDK_MOD1_MASK;
    s.shift = m & GDK_SHIFT_MASK;
    s.super = (m & (GDK_SUPER_MASK | GDK_MOD4_MASK | GDK_HYPER_MASK)) != 0;
    auto shortcut = match_shortcut(*key, s);
    if (!shortcut) return FALSE;
    // Held keys repeat as presses without releases; only the first one is sent.
    if (!self->down_.insert(e->hardware_keycode).second) return TRUE;
    const std::string payload = shortcut_json(*shortcut);
    dispatch([self, payload] { self->emit("shell-shortcut", payload); });
    return TRUE;
  }

  // Minimised or withdrawn: app windows stop counting as visible until the window is shown again.
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer p) {
    const bool shown = (e->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
    static_cast<Window*>(p)->app_.core().set_shell_window_flag(shown);
    return FALSE;
  }

  static gboolean on_key_release(GtkWidget*, GdkEventKey* e, gpointer p) {
    static_cast<Window*>(p)->down_.erase(e->hardware_keycode);
    return FALSE;
  }

  // The page's shell commands, from the shell's script world in the top document of our own origin.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer p) {
    auto* self = static_cast<Window*>(p);
    JSCContext* ctx = jsc_value_get_context(value);
    const bool trusted = ctx && self->view_ && self->own_origin(webkit_web_view_get_uri(self->view_));
    if (!trusted || !jsc_value_is_string(value)) {
      webkit_script_message_reply_return_error_message(reply, "command not allowed");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto parsed = json::parse(text ? text : "");
    g_free(text);
    const json::Value* command = parsed && parsed->is_object() ? parsed->find("command") : nullptr;
    const json::Value* args = parsed && parsed->is_object() ? parsed->find("args") : nullptr;
    const std::string name = command && command->is_string() ? std::string(command->as_string()) : "";
    auto answer = std::make_shared<NativeReply>(reply, ctx);
    for (const auto& c : kNativeCommands)
      if (name == c.name) {
        c.run(*self, args && args->is_object() ? args : nullptr, std::move(answer));
        return TRUE;
      }
    answer->fail("command " + name + " not allowed");
    return TRUE;
  }

  // The answer to one native command, on the main thread: a JSON text, or a failure text.
  class NativeReply {
   public:
    NativeReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
        : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
    ~NativeReply() {
      webkit_script_message_reply_unref(reply_);
      g_object_unref(ctx_);
    }
    NativeReply(const NativeReply&) = delete;
    NativeReply& operator=(const NativeReply&) = delete;
    void answer(const std::string& json_text) {
      JSCValue* v = jsc_value_new_string(ctx_, json_text.c_str());
      webkit_script_message_reply_return_value(reply_, v);
      g_object_unref(v);
    }
    void fail(const std::string& message) { webkit_script_message_reply_return_error_message(reply_, message.c_str()); }

   private:
    WebKitScriptMessageReply* reply_;
    JSCContext* ctx_;
  };
  using Answer = std::shared_ptr<NativeReply>;

  static std::string null_json() { return json::to_string(json::Value()); }

  // "shell_close_ready" {ready}: whether the page takes over closing the window.
  static void close_ready(Window& self, const json::Value* args, Answer answer) {
    const json::Value* ready = args ? args->find("ready") : nullptr;
    if (!ready || !ready->is_bool())
      return answer->fail("invalid args `ready` for command `shell_close_ready`: expected a boolean");
    self.app_.close_ready().store(ready->as_bool());
    answer->answer(null_json());
  }

  // "shell_input_place" {page}: whether the user's last act was in the page itself.
  static void input_place(Window& self, const json::Value* args, Answer answer) {
    const json::Value* page = args ? args->find("page") : nullptr;
    if (page && page->is_bool()) self.input_in_page_ = page->as_bool();
    answer->answer(null_json());
  }

  // "shell_finish_close": the state is written off the main thread; the answer (null, or {"error": record})
  // and the close come back to it.
  static void finish_close(Window& self, const json::Value*, Answer answer) {
    Window* window = &self;
    self.finishing_.emplace_back([window, answer = std::move(answer)]() mutable {
      auto written = window->app_.flush_state_now();
      std::string text;
      if (written) {
        text = null_json();
      } else {
        json::Writer w(text);
        w.begin_object().key("error");
        write_core_error(w, written.error());
        w.end_object();
      }
      dispatch([window, ok = bool(written), text = std::move(text), answer = std::move(answer)] {
        // The page did answer: after a failure its next close request waits the whole time again.
        if (!ok) window->close_asked_.reset();
        answer->answer(text);
        if (ok) window->close_program();
      });
    });
  }

  struct NativeCommand {
    std::string_view name;
    void (*run)(Window&, const json::Value* args, Answer answer);
  };
  static constexpr NativeCommand kNativeCommands[] = {
      {"shell_close_ready", &Window::close_ready},
      {"shell_input_place", &Window::input_place},
      {"shell_finish_close", &Window::finish_close},
  };

  ShellApp& app_;
  std::shared_ptr<LinuxHost> host_;
  std::shared_ptr<GtkWebHost> web_;
  GtkWindow* window_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::set<guint16> down_;
  bool input_in_page_ = true;  // the user's last act was in the page itself, not in one of its frames
  std::optional<std::chrono::steady_clock::time_point> close_asked_;
  std::vector<std::thread> finishing_;  // writing the state for "shell_finish_close"; joined by join_work
};

void show_start_failure(const StartFailure& f) {
  std::string text = f.core ? f.core->message : f.text;
  if (f.core && !f.core->details.empty()) {
    text += "\n\n";
    for (std::size_t i = 0; i < f.core->details.size(); ++i) text += (i ? "\n" : "") + f.core->details[i];
  }
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                        "quorvellanta를 시작할 수 없습니다");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), "quorvellanta를 시작할 수 없습니다");
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
}

}  // namespace

bool window_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(w && *w)) return false;
  return gtk_init_check(nullptr, nullptr);
}

int run_window(ShellOptions options) {
  auto host = std::make_shared<LinuxHost>();
  auto web = std::make_shared<GtkWebHost>();
  install_web_control();
  host->set_web_host(web);
  auto started = ShellApp::start(std::move(options), host);
  if (!started) {
    std::fprintf(stderr, "qv-shell: %s\n", started.error().text.c_str());
    if (started.error().core) show_start_failure(started.error());
    return 1;
  }
  auto app = std::move(*started);
  if (auto feature = app->web_views())
    web->set_report([weak = std::weak_ptr<web_views::WebViewsFeature>(feature)](const std::string& id,
                                                                               const core::WebPageState& page) {
      if (auto f = weak.lock()) web_views::apply_web_host_update(*f, id, page);
    });
  Window window(*app, host, web);
  // Over HTTP the shell commands go to the main window's state as well.
  run_shell(*app, *host, "window", [&window] { dispatch([&window] { window.close_program(); }); },
            [&](const std::function<void()>& ready) {
              window.build();
              g_unix_signal_add(SIGTERM, +[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
              g_unix_signal_add(SIGINT, +[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
              ready();
              gtk_main();
              window.join_work();
              web->unbind();
              host->set_dialogs(nullptr);
            });
  return 0;
}

}  // namespace qv::shell
