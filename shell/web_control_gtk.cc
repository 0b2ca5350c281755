#include "shell/web_control_gtk.h"

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/main_context.h"

namespace qv::shell {

namespace {

// The answer of one piece of main-thread work; the waiter may give up before it comes.
struct Pending {
  std::mutex mu;
  std::condition_variable done;
  std::optional<Result<std::string, std::string>> answer;
  void finish(Result<std::string, std::string> r) {
    std::lock_guard lock(mu);
    if (!answer) answer = std::move(r);
    done.notify_all();
  }
};

struct Job {
  std::function<WebKitWebView*()> find_view;
  std::string script;
  std::shared_ptr<Pending> pending;
};

Result<std::string, std::string> wait_for(const std::shared_ptr<Pending>& pending, std::chrono::milliseconds wait) {
  std::unique_lock lock(pending->mu);
  if (!pending->done.wait_for(lock, wait, [&] { return pending->answer.has_value(); }))
    return Err(std::string("no answer from the view in time"));
  return std::move(*pending->answer);
}

void post(Job* job, GSourceFunc fn) {
  post_to_main_context(fn, job, +[](gpointer p) { delete static_cast<Job*>(p); });
}

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    (*pending)->finish(Err(std::string(error ? error->message : "the script failed")));
    if (error) g_error_free(error);
    return;
  }
  std::string text = "null";
  if (!jsc_value_is_undefined(value)) {
    if (char* json = jsc_value_to_json(value, 0)) {
      text = json;
      g_free(json);
    }
  }
  g_object_unref(value);
  (*pending)->finish(std::move(text));
}

void snapshotted(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending>*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    (*pending)->finish(Err(std::string(error ? error->message : "no snapshot")));
    if (error) g_error_free(error);
    return;
  }
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      +[](void* closure, const unsigned char* bytes, unsigned int length) -> cairo_status_t {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) (*pending)->finish(Err(std::string(cairo_status_to_string(status))));
  else (*pending)->finish(std::move(png));
}

}  // namespace

Result<std::string, std::string> evaluate_in_web_view(std::function<WebKitWebView*()> find_view,
                                                      const std::string& script, std::chrono::milliseconds wait) {
  if (on_main_context_thread()) return Err(std::string("called on the main thread"));
  auto pending = std::make_shared<Pending>();
  post(new Job{std::move(find_view), script, pending}, +[](gpointer p) -> gboolean {
    auto* job = static_cast<Job*>(p);
    WebKitWebView* view = job->find_view ? job->find_view() : nullptr;
    if (!view) {
      job->pending->finish(Err(std::string("no such view")));
      return G_SOURCE_REMOVE;
    }
    webkit_web_view_evaluate_javascript(view, job->script.data(), static_cast<gssize>(job->script.size()),
                                        kWebControlWorld, "quorvellanta-control:", nullptr, evaluated,
                                        new std::shared_ptr<Pending>(job->pending));
    return G_SOURCE_REMOVE;
  });
  return wait_for(pending, wait);
}

Result<std::string, std::string> snapshot_web_view(std::function<WebKitWebView*()> find_view,
                                                   std::chrono::milliseconds wait) {
  if (on_main_context_thread()) return Err(std::string("called on the main thread"));
  auto pending = std::make_shared<Pending>();
  post(new Job{std::move(find_view), {}, pending}, +[](gpointer p) -> gboolean {
    auto* job = static_cast<Job*>(p);
    WebKitWebView* view = job->find_view ? job->find_view() : nullptr;
    if (!view) {
      job->pending->finish(Err(std::string("no such view")));
      return G_SOURCE_REMOVE;
    }
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshotted, new std::shared_ptr<Pending>(job->pending));
    return G_SOURCE_REMOVE;
  });
  return wait_for(pending, wait);
}

}  // namespace qv::shell
