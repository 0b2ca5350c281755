#include "shell/web_control_gtk.h"

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/main_context.h"

namespace qv::shell {

namespace {

using Answer = Result<std::string, std::string>;
using AnswerReply = std::shared_ptr<Reply<Answer>>;

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<AnswerReply> reply(static_cast<AnswerReply*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    (*reply)->set(Err(std::string(error ? error->message : "the script failed")));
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
  (*reply)->set(std::move(text));
}

void snapshotted(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<AnswerReply> reply(static_cast<AnswerReply*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    (*reply)->set(Err(std::string(error ? error->message : "no snapshot")));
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
  if (status != CAIRO_STATUS_SUCCESS) (*reply)->set(Err(std::string(cairo_status_to_string(status))));
  else (*reply)->set(std::move(png));
}

// Finds the view on the window's thread and starts `start` on it; the answer comes from its callback. The main
// thread cannot wait for its own work, so there the call fails at once.
template <class Start>
Answer on_found_view(std::function<WebKitWebView*()> find_view, Start start, std::chrono::milliseconds wait) {
  if (on_main_context_thread()) return Err(std::string("called on the main thread"));
  auto r = ask<Answer>(
      [find_view = std::move(find_view), start](AnswerReply reply) {
        WebKitWebView* view = find_view ? find_view() : nullptr;
        if (!view) return reply->set(Err(std::string("no such view")));
        start(view, new AnswerReply(std::move(reply)));
      },
      wait);
  if (!r) return Err(std::string("no answer from the view in time"));
  return std::move(*r);
}

}  // namespace

Result<std::string, std::string> evaluate_in_web_view(std::function<WebKitWebView*()> find_view,
                                                      const std::string& script, std::chrono::milliseconds wait) {
  return on_found_view(
      std::move(find_view),
      [script](WebKitWebView* view, AnswerReply* reply) {
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), kWebControlWorld,
                                            "quorvellanta-control:", nullptr, evaluated, reply);
      },
      wait);
}

Result<std::string, std::string> snapshot_web_view(std::function<WebKitWebView*()> find_view,
                                                   std::chrono::milliseconds wait) {
  return on_found_view(
      std::move(find_view),
      [](WebKitWebView* view, AnswerReply* reply) {
        webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     snapshotted, reply);
      },
      wait);
}

}  // namespace qv::shell
