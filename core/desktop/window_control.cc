/*
 * Answers the server's requests to read or act on a shared window. An incoming request is checked,
 * then either run by the web host on a thread of its own, or put in a pending table and raised as
 * a page event; the page may then ask for captures or web control before its response takes the
 * entry out. The link generation travels with each request, so an answer is dropped once the link
 * has changed. The window is resolved again before an answer to an accepted request is sent,
 * because it may have been closed, unshared or left in the background meanwhile.
 */
#include "core/desktop/window_control.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <iostream>
#include <thread>
#include <variant>
#include <vector>

#include "contract/core_request/operation_families_gen.h"
#include "contract/codec/codec.h"
#include "contract/definition/block_walk.h"
#include "contract/error/catalogue_gen.h"
#include "core/registry/registry_error_form.h"
#include "core/state/rfc3339_time.h"
#include "core/state/state_commands.h"
#include "platform/base/thread_start.h"
#include "platform/text/base64.h"

namespace qv::core {

namespace cr = core_request;

namespace {

constexpr std::chrono::seconds kPendingLifetime{15};

bool is_act(const decl::WindowControlOperation& op) { return std::holds_alternative<decl::ActWindowOperation>(op); }


// `applied` tells whether the action took effect despite the error. Rejections and web host errors
// leave it false; window_control_recheck_failure is the one caller that passes its own value.
decl::WindowControlResult failed(CoreError error, bool applied = false) {
  return decl::WindowControlFailure{std::move(error), applied};
}

// The feature's parts kept beside the core: the pending table and the answer threads (finished ones
// are joined as new ones start, the rest at shutdown).
struct WindowControlFeature {
  struct Running {
    std::thread thread;
    // Shared between the thread, which sets it as its last step, and this record, which moves
    // between vectors while the thread runs.
    std::shared_ptr<std::atomic<bool>> done;
  };
  PendingWindowControls pending;
  // The answers under way to the server, ended at once by a stop.
  std::shared_ptr<StreamCancel> exchanges = std::make_shared<StreamCancel>();
  // Guards `threads` and `closed`.
  std::mutex threads_mu;
  std::vector<Running> threads;
  bool closed = false;

  // Runs `body` on a thread of its own; with no thread to spare, here (the server still gets its answer).
  template <class F>
  void run_apart(F&& body) {
    std::vector<Running> finished;
    // Shared so that the body outlives a failed thread start and can still be run by the caller.
    auto held = std::make_shared<std::decay_t<F>>(std::forward<F>(body));
    bool here = false;
    {
      std::lock_guard lock(threads_mu);
      // Once join_all has closed the feature the body is dropped: a thread added now would be
      // joined by nobody.
      if (closed) return;
      // Moves the running threads to the front and the finished ones behind `split`. With three
      // threads of which the second is done, two stay in `threads` and one goes to `finished`.
      auto split = std::partition(threads.begin(), threads.end(), [](const Running& r) { return !r.done->load(); });
      std::move(split, threads.end(), std::back_inserter(finished));
      threads.erase(split, threads.end());
      auto done = std::make_shared<std::atomic<bool>>(false);
      auto started = start_thread([held, done] {
        (*held)();
        done->store(true);
      });
      if (started) threads.push_back(Running{std::move(*started), done});
      else here = true;
    }
    // Joined after the lock is released. These threads have already set their flag, so the wait is
    // short.
    for (auto& r : finished) r.thread.join();
    // Also outside the lock: the body may wait on the network, and holding the lock would stall
    // other callers and join_all.
    if (here) (*held)();
  }
  void join_all() {
    std::vector<Running> running;
    {
      // Closing and taking the list under one lock means that a concurrent run_apart either has
      // its thread in this list or starts none. The joins follow without the lock.
      std::lock_guard lock(threads_mu);
      closed = true;
      running.swap(threads);
    }
    for (auto& r : running)
      if (r.thread.joinable()) r.thread.join();
  }
};

void send_window_control_response(Core& core, const WindowControlFeature& feature, std::uint64_t generation,
                                  const decl::WindowControlResponse& response) {
  // The answer belongs to the link its request came from, so after a change of link it is not sent
  // to the new server.
  if (generation != core.link_generation()) return;
  auto link = core.current_link();
  if (!link) return;
  json::Value body;
  codec::to_value(response, body);
  // `exchanges` lets a stop cancel the call while it is under way. A failed send is only logged;
  // it is not tried again and the caller is not told.
  auto sent = core.registry().send_window_control_response(link->server_url, link->token, body, feature.exchanges);
  if (!sent) std::cerr << "창 제어 응답 전송 실패: " << registry_error_form(sent.error(), link->token) << '\n';
}

// Reads or acts on a web-view window through the shell's web host; without one the answer is
// WEB_CONTROL_PLATFORM_UNSUPPORTED.
Result<decl::WindowControlResult, CoreError> control_web_window(Core& core, const std::string& window_id,
                                                                const decl::WindowControlOperation& operation) {
  WebHost* host = core.host().web_host();
  if (!host) return Err(err_web_control_platform_unsupported(window_id));
  return host->control(window_id, operation);
}

// A web-view window's request, on a thread of its own: the web host's answer unless the window can no
// longer be controlled at all.
void run_web_window_control(Core& core, const WindowControlFeature& feature, std::uint64_t generation,
                            const decl::WindowControlRequest& request, const SharedWindowInfo& names) {
  if (generation != core.link_generation()) return;
  decl::WindowControlResult result;
  // Time may have passed since the request was accepted, so the window is resolved again before
  // the web host touches it.
  if (auto again = resolve_shared_window(core, request.window_id); !again) {
    result = failed(std::move(again.error()));
  } else {
    auto ran = control_web_window(core, request.window_id, request.operation);
    result = ran ? std::move(*ran) : failed(std::move(ran.error()));
  }
  // Checked again because the web host's work can outlast the link.
  if (generation != core.link_generation()) return;
  // If the window was unshared while the operation ran, its result is not passed on. A successful
  // action then becomes a failure with `applied` true, a successful read one with `applied` false.
  if (auto last = resolve_shared_window(core, request.window_id); !last)
    result = window_control_recheck_failure(result, is_act(request.operation), std::move(last.error()));
  fill_observation_names(result, names.app_name, names.window_title);
  send_window_control_response(core, feature, generation, {request.request_id, request.window_id, std::move(result)});
}

// Every check that fails after the request has been read gives the server an error answer, except
// a repeated request id, which is ignored. The deadline is tested before the window, so an expired
// request for a missing window is reported as expired.
void accept_window_control_request(Core& core, WindowControlFeature& feature, std::uint64_t generation,
                                   const json::Value& raw) {
  if (generation != core.link_generation()) return;
  // Pruned before the insert below, so that an outdated entry with the same id does not make a new
  // request look like a repeat.
  feature.pending.prune(core.link_generation(), PendingWindowControls::Clock::now());
  auto read = codec::from_value<decl::WindowControlRequest>(raw);
  if (!read) return;  // a request that does not read cannot be answered
  decl::WindowControlRequest request = std::move(*read);
  auto reject = [&](CoreError error) {
    // Sent from another thread so that the caller delivering the request need not wait for the
    // network. The request and the error are copied; `core` and `feature` are references, and
    // join_all waits for these threads at shutdown.
    feature.run_apart([&core, &feature, generation, request, error = std::move(error)] {
      send_window_control_response(core, feature, generation, {request.request_id, request.window_id, failed(error)});
    });
  };
  if (!window_control_request_live(request.expires_at, std::chrono::system_clock::now()))
    return reject(err_share_control_request_expired(request.window_id));
  auto info = resolve_shared_window(core, request.window_id);
  if (!info) return reject(std::move(info.error()));
  if (info->is_web_view) {
    feature.run_apart([&core, &feature, generation, request, names = *info] {
      run_web_window_control(core, feature, generation, request, names);
    });
    return;
  }
  // The names are stored now, so the page's answer can be completed with what the window was
  // called when the request came in.
  PendingWindowControls::Entry entry{request.window_id, info->app_name, info->window_title, request.operation,
                                     PendingWindowControls::Clock::now(), generation};
  // The entry must be in the table before the event is raised, or a quick answer from the page
  // would find nothing and be refused.
  if (!feature.pending.insert(request.request_id, std::move(entry))) return;  // a second request of the same id
  core.events().raise_core_event(page_events::WindowControl{raw});
}

// The entry is taken out before anything is sent, so a second response to the same request gets
// the "unexpected" error. If the link has changed, nothing goes to the server, yet the page still
// gets its normal reply; the same holds when the send fails.
Result<cr::CoreResponse, CoreError> respond(Core& core, WindowControlFeature& feature, const json::Value& raw) {
  auto read = codec::from_value<decl::WindowControlResponse>(raw);
  if (!read) return Err(err_share_control_record_invalid(read.error().text()));
  decl::WindowControlResponse response = std::move(*read);
  auto entry = feature.pending.take(response.request_id, response.window_id);
  if (!entry) return Err(err_share_control_response_unexpected(response.request_id));
  if (entry->generation == core.link_generation()) {
    // The page's result is replaced when the window can no longer be controlled. Whether the
    // request was an action comes from the stored operation, not from the response.
    if (auto info = resolve_shared_window(core, response.window_id); !info)
      response.result = window_control_recheck_failure(response.result, is_act(entry->operation), std::move(info.error()));
    fill_observation_names(response.result, entry->app_name, entry->window_title);
    send_window_control_response(core, feature, entry->generation, response);
  }
  return *cr::bare_reply(cr::CoreOp::WindowControlRespond);
}

Result<cr::CoreResponse, CoreError> capture(Core& core, WindowControlFeature& feature, const cr::WindowControlCapture& r) {
  // Looks the entry up without removing it: the page may capture several times and must still be
  // able to respond afterwards.
  if (!feature.pending.find(r.request_id, r.window_id, core.link_generation()))
    return Err(err_share_control_response_unexpected(r.request_id));
  // Sharing or the active desktop may have changed since the request was accepted, and no picture
  // may be taken of a window that no longer qualifies.
  QV_TRY(resolve_shared_window(core, r.window_id));
  if (auto reset = core.device_event_hooks().reset_share_captures) reset();
  const bool web_view = core.store().read([&](const CoreState& s) {
    for (const auto& w : s.shared.windows) {
      if (w.id != r.window_id) continue;
      const registry::App* app = find_app(s.shared, w.app_id);
      const registry::AppVersion* v = app ? find_app_version(s.shared, app->id, app->current_version) : nullptr;
      return v != nullptr && shows_web_view(v->definition);
    }
    return false;
  });
  std::optional<CapturedWindowImage> shot;
  // With a zero width or height the host is not asked at all; `shot` stays empty and the reply is
  // the same "image unavailable" error as for a failed capture.
  if (r.bounds.width != 0 && r.bounds.height != 0) shot = core.host().capture_window_image(r.window_id, r.bounds, web_view);
  if (!shot || shot->png.empty()) return Err(err_share_control_image_unavailable(r.window_id));
  // Pairs the size the page asked for with the image's own size, which may differ: bounds of 800
  // by 600 could come with an image of 1600 by 1200.
  decl::WindowGeometry geometry{static_cast<double>(r.bounds.width), static_cast<double>(r.bounds.height), shot->width,
                                shot->height};
  cr::reply::WindowControlCapture reply;
  reply.image_base64 = qv::text::base64_encode(shot->png);
  reply.geometry = std::move(geometry);
  return cr::CoreResponse(std::move(reply));
}

Result<cr::CoreResponse, CoreError> web_control(Core& core, WindowControlFeature& feature, const cr::WebControl& r) {
  // Web control is open to the page only while a request for this window is pending on the current
  // link. As with a capture, the entry stays for the later response.
  if (!feature.pending.find(r.request_id, r.window_id, core.link_generation()))
    return Err(err_share_control_response_unexpected(r.request_id));
  QV_TRY(resolve_shared_window(core, r.window_id));
  auto operation = codec::from_value<decl::WindowControlOperation>(r.operation);
  if (!operation) return Err(err_share_control_record_invalid(operation.error().text()));
  // Without a web host this returns the error to the page, and the pending request remains to be
  // answered.
  QV_TRY_ASSIGN(auto result, control_web_window(core, r.window_id, *operation));
  cr::reply::WebControl reply;
  reply.result = std::move(result);
  return cr::CoreResponse(std::move(reply));
}

}  // namespace

bool shows_web_view(const def::AppDefinition& definition) {
  bool found = false;
  def::each_block(definition.ui, [&](const def::Block& block) {
    // `found` is overwritten at each block, so the walk has to end at the first web view;
    // returning false asks for that. A later block of another kind would otherwise reset it.
    found = std::holds_alternative<def::WebViewBlock>(static_cast<const def::BlockVariant&>(block));
    return !found;
  });
  return found;
}

// The order of the checks decides the error: a missing window first, then one that is not shared,
// then one on an inactive desktop.
Result<SharedWindowInfo, CoreError> resolve_shared_window(const CoreState& s, const std::string& window_id) {
  const auto window = std::find_if(s.shared.windows.begin(), s.shared.windows.end(),
                                   [&](const AppWindow& w) { return w.id == window_id; });
  if (window == s.shared.windows.end()) return Err(err_share_control_window_not_found(window_id));
  if (std::find(s.shared_windows.begin(), s.shared_windows.end(), window_id) == s.shared_windows.end())
    return Err(err_share_control_not_shared(window_id));
  const auto desktop = std::find_if(s.shared.desktops.begin(), s.shared.desktops.end(),
                                    [&](const Desktop& d) { return d.id == window->desktop_id; });
  // There is no fall-back here: with no active workspace, or no desktop selected in it, the window
  // counts as inactive. If workspace A has a2 selected, a window on a1 is refused even though it
  // is shared.
  const auto& active = s.device.active_workspace_id;
  bool on_active_desktop = desktop != s.shared.desktops.end() && active && *active == desktop->workspace_id;
  if (on_active_desktop) {
    auto it = s.device.active_desktop_ids.find(*active);
    on_active_desktop = it != s.device.active_desktop_ids.end() && it->second == desktop->id;
  }
  if (!on_active_desktop) return Err(err_share_control_desktop_inactive(window_id));
  SharedWindowInfo info;
  // A missing app is not an error; the names stay empty and the window does not count as a web
  // view. With an app but no current version, the title is the app's name.
  if (const registry::App* app = find_app(s.shared, window->app_id)) {
    info.app_name = app->name;
    info.window_title = app->name;
    if (const registry::AppVersion* v = find_app_version(s.shared, app->id, app->current_version)) {
      info.window_title = v->definition.name;
      info.is_web_view = shows_web_view(v->definition);
    }
  }
  return info;
}

Result<SharedWindowInfo, CoreError> resolve_shared_window(Core& core, const std::string& window_id) {
  return core.store().read([&](const CoreState& s) { return resolve_shared_window(s, window_id); });
}

bool window_control_request_live(std::string_view expires_at, std::chrono::system_clock::time_point now) {
  return rfc3339_after(expires_at, now);
}

void fill_observation_names(decl::WindowControlResult& result, const std::string& app_name,
                            const std::string& window_title) {
  // A failure carries no observation to complete, so it is left untouched.
  auto* ok = std::get_if<decl::WindowControlOk>(&result);
  if (!ok) return;
  auto& after = ok->value.after;
  if (after.app_name.empty()) after.app_name = app_name;
  if (after.window_title.empty()) after.window_title = window_title;
}

decl::WindowControlResult window_control_recheck_failure(const decl::WindowControlResult& result, bool act,
                                                         CoreError error) {
  const auto* earlier = std::get_if<decl::WindowControlFailure>(&result);
  // An earlier failure knows better than the kind of operation: an action that failed with
  // `applied` false stays false here, although `act` is true.
  return failed(std::move(error), earlier ? earlier->applied : act);
}

bool PendingWindowControls::insert(const std::string& request_id, Entry entry) {
  std::lock_guard lock(mu_);
  return entries_.emplace(request_id, std::move(entry)).second;
}

void PendingWindowControls::prune(std::uint64_t generation, Clock::time_point now) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const auto& item) {
    const auto& e = item.second;
    // The age is cut to whole seconds before the comparison: 14.9 s counts as 14 and stays, 15.0 s
    // goes. An entry of another generation goes at any age.
    return e.generation != generation || std::chrono::duration_cast<std::chrono::seconds>(now - e.registered_at) >= kPendingLifetime;
  });
}

std::optional<PendingWindowControls::Entry> PendingWindowControls::find(const std::string& request_id,
                                                                       const std::string& window_id,
                                                                       std::optional<std::uint64_t> generation) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(request_id);
  if (it == entries_.end() || it->second.window_id != window_id) return std::nullopt;
  // Without a generation the entry matches whichever link it came from.
  if (generation && it->second.generation != *generation) return std::nullopt;
  return it->second;
}

std::optional<PendingWindowControls::Entry> PendingWindowControls::take(const std::string& request_id,
                                                                       const std::string& window_id) {
  // Lookup and removal share one lock, so of two simultaneous answers to a request only one gets
  // the entry.
  std::lock_guard lock(mu_);
  auto it = entries_.find(request_id);
  if (it == entries_.end() || it->second.window_id != window_id) return std::nullopt;
  Entry out = std::move(it->second);
  entries_.erase(it);
  return out;
}

// Each callback holds the shared feature, so the table and threads live as long as any of them.
// The core is held as a plain pointer and must outlive the callbacks.
void attach_window_control(Core& core) {
  auto feature = std::make_shared<WindowControlFeature>();
  Core* held = &core;
  core.update_device_event_hooks([feature, held](DeviceEventHooks& hooks) {
    hooks.window_control_requested = [feature, held](std::uint64_t generation, const json::Value& request) {
      accept_window_control_request(*held, *feature, generation, request);
    };
  });
  core.attach(cr::CoreHandler::WindowControl, [feature, held](cr::CoreRequest request) -> Result<cr::CoreResponse, CoreError> {
    return cr::answer_window_control(
        request,
        cr::Answers{[&](cr::WindowControlRespond& q) { return respond(*held, *feature, q.response); },
                    [&](cr::WindowControlCapture& q) { return capture(*held, *feature, q); },
                    [&](cr::WebControl& q) { return web_control(*held, *feature, q); }},
        answer_unavailable);
  });
  core.events().add_reaction(EventBus::Stage::AfterQueue, [feature, held] {
    feature->pending.prune(held->link_generation(), PendingWindowControls::Clock::now());
  });
  // The stop ends the answers under way at once, before the shutdown step waits for their threads.
  core.add_stop_reaction([feature] { feature->exchanges->cancel(); });
  // Waits for the answer threads, which use the core and the feature by reference, and refuses new
  // ones from then on.
  core.add_shutdown_step([feature](bool) { feature->join_all(); });
}

}  // namespace qv::core
