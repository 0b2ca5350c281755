// The link requests, the pairing thread and the change of server.
//
// Lock order: the state lock first, the current-link lock inside it. The link generation moves on under
// the state lock; every piece of work started for a link holds the generation it began with and stops
// once it differs. No lock is held across a network call.

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "contract/core_request/operation_families_gen.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server_shell.h"
#include "contract/error/text_checks.h"
#include "core/apps/builtin_apps.h"
#include "core/link/device_events.h"
#include "core/state/layout_merge.h"
#include "core/state/sync_state.h"
#include "core/linking/linking_internal.h"
#include "core/state/core_event.h"
#include "core/state/json_same.h"
#include "core/state/rfc3339_time.h"
#include "core/state/state_commands.h"
#include "core/state_files/state_file.h"
#include "core/state_files/state_files.h"
#include "platform/text/rfc3339.h"
#include "platform/text/white_space.h"
#include "platform/url/url.h"
#include "core/state_files/sync_file.h"

namespace qv::linking {

namespace fs = std::filesystem;
namespace cr = core_request;
using core::Core;
using core::CoreState;
using core::LinkFile;
using core::LinkMode;

namespace {

// Replaces the link status; true when it changed.
bool replace_link_status(CoreState& s, core::LinkStatus status) {
  if (status == s.link) return false;
  s.link = std::move(status);
  return true;
}

// Sets the status under the state lock when `generation` is still current; publishes a change.
void set_status_if_current(Core& core, std::uint64_t generation, const core::LinkStatus& status) {
  bool changed = false;
  core.change_memory([&](CoreState& s) {
    if (generation != core.link_generation()) return false;
    changed = replace_link_status(s, status);
    return changed;
  });
  if (changed) core.events().change_signal().notify();
}

// What lives in memory for the server that is left goes; a change of state (`switching`) also drops
// what belongs to the windows of the state that is left. An unlink keeps the state and its windows.
void leave_server(Core& core, bool switching) {
  auto hooks = core.device_event_hooks();
  for (const auto& step : hooks.leaving_server)
    if (step) step();
  if (!switching) return;
  for (const auto& step : hooks.switching_server)
    if (step) step();
}

std::string host_text(std::string_view url) { return core::registry_host(url); }

CoreError link_start_error(std::string_view url, const core::RegistryError& e) {
  const std::string host = host_text(url);
  switch (e.variant) {
    case core::RegistryError::Variant::Unauthorized: return err_conn_link_start_rejected(host, status_failure_text(401, host));
    case core::RegistryError::Variant::NotFound: return err_conn_link_start_rejected(host, status_failure_text(404, host));
    case core::RegistryError::Variant::Server: {
      CoreError out = e.server;
      out.code = ErrorCode::Server;
      return out;
    }
    case core::RegistryError::Variant::Failure: break;
  }
  switch (e.kind) {
    case core::FailureKind::Request: return err_conn_link_start_unreachable(host, e.message);
    case core::FailureKind::Status: return err_conn_link_start_rejected(host, e.message);
    case core::FailureKind::Read: break;
  }
  return err_conn_link_start_response_read_failed(host, e.message);
}

// Starts a pairing thread that the shutdown joins; nothing when the core is shutting down. A thread
// the system refuses ends the core: the pairing would otherwise show a code that nothing polls.
template <class F>
void start_thread(LinkingFeature& f, F&& body) {
  std::lock_guard lock(f.mu);
  if (f.stop) return;
  try {
    f.threads.emplace_back(std::forward<F>(body));
  } catch (const std::system_error& e) {
    std::cerr << "pairing thread can be started: " << e.what() << std::endl;
    std::abort();
  }
}

void end_pairing(LinkingFeature& f, std::uint64_t generation) {
  if (!f.settings.local_server) {
    set_status_if_current(f.core, generation, core::link_status_unlinked());
    return;
  }
  if (generation != f.core.link_generation()) return;
  if (auto back = link_use_local(f); !back) std::cerr << "내 PC 서버 복귀 실패: " << back.error().message << '\n';
}

void run_pairing_poll(LinkingFeature& f, std::uint64_t generation, const std::string& url,
                      const registry::PairStartReply& reply) {
  Core& core = f.core;
  for (;;) {
    if (generation != core.link_generation() || core.shutting_down()) return;
    registry::PairPollRequest poll{reply.device_code};
    auto answer = core.registry().pair_poll(url, poll, f.exchanges);
    if (!answer && answer.error().variant == core::RegistryError::Variant::NotFound) return end_pairing(f, generation);
    if (answer && std::holds_alternative<registry::PairApproved>(*answer)) {
      const auto& approved = std::get<registry::PairApproved>(*answer);
      LinkFile link;
      link.server_url = url;
      link.device_id = approved.device_id;
      link.device_name = f.settings.device_name;
      link.token = approved.token;
      link.format = 1;
      link.mode = LinkMode::Remote;
      link.revoked = false;
      if (auto switched = switch_server_state(f, link, generation); !switched) {
        std::cerr << "서버 전환 실패: " << mask_token(switched.error().message, link.token) << '\n';
        return;
      }
      if (f.settings.local_server) {
        if (auto carried = link_sync_local_to_remote(f); !carried) {
          const std::string message = carried.error().message;
          core.change_memory([&](CoreState& s) {
            if (generation != core.link_generation()) return false;
            s.transfer_error = message;
            return true;
          });
          core::spawn_registry_events_thread(core, generation, link);
        }
        // A completed carry-over restarted the event stream under the next generation itself.
        return;
      }
      core::spawn_registry_events_thread(core, generation, link);
      return;
    }
    // Pending, or a failure before the expiry: ask again after the interval.
    auto expires = core::read_rfc3339_seconds(reply.expires_at);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!expires || now >= *expires) return end_pairing(f, generation);
    // The server's interval, at least a second (zero would poll without pause) and at most the time
    // left until the expiry (the code would otherwise stay on the screen after it ran out).
    const auto left = static_cast<std::uint64_t>(std::ceil(*expires - now));
    const std::uint64_t wait = std::clamp<std::uint64_t>(reply.interval_secs, 1, std::max<std::uint64_t>(left, 1));
    if (!f.pause(std::chrono::seconds(wait), generation)) return;
  }
}

}  // namespace

std::string now_utc_text() {
  const auto now = std::chrono::system_clock::now();
  const auto secs = std::chrono::floor<std::chrono::seconds>(now);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count();
  return text::format_rfc3339_nanos(secs.time_since_epoch().count(), static_cast<std::uint32_t>(nanos),
                                    text::NanoDigits::Trimmed);
}

Result<std::string, CoreError> normalize_server_url(const std::optional<std::string>& given, std::string_view fallback) {
  std::string_view chosen = fallback;
  if (given && !text::trim_unicode_white_space(*given).empty()) chosen = *given;
  std::string url = without_trailing_slashes(text::trim_unicode_white_space(chosen));
  if (url.empty()) return Err(err_conn_link_start_url_invalid());
  auto parsed = url::parse(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host ||
      parsed->hostname().empty() || !parsed->username.empty() || !parsed->password.empty() || parsed->query ||
      parsed->fragment)
    return Err(err_conn_link_start_url_invalid());
  return url;
}

std::uint64_t begin_link_change(Core& core) {
  std::uint64_t generation = 0;
  core.store().read([&](const CoreState&) {
    generation = core.next_link_generation();
    return 0;
  });
  core::end_stale_event_streams(core);
  if (auto hooks = core.device_event_hooks(); hooks.link_changed) hooks.link_changed();
  return generation;
}

// The change of server, all under the state lock from the first write to the new snapshot:
//  1. the pending state is written; the current files are filed away under the old link's folder;
//  2. the new server's copy is read (an empty state for a server seen for the first time, a first
//     workspace for the own server), its sync record kept only when it belongs to its saved link;
//  3. the new state replaces the old one in memory and becomes the current files and "link.json".
// A failure before step 3 changes nothing but the filed-away copy. A failure while the current files
// are rewritten puts the old state back in memory and in the current files, so that memory, the files
// and the current link keep naming one and the same server.
Result<void, CoreError> switch_server_state(LinkingFeature& f, LinkFile next, std::uint64_t generation) {
  Core& core = f.core;
  QV_TRY(server_selection_error(generation, core.link_generation()));
  leave_server(core, true);
  const fs::path& dir = f.data_dir;
  std::optional<LinkFile> old;
  auto event = core.store().exclusive([&](CoreState& s, const core::StateStore::WriteFn& write) -> Result<void, CoreError> {
    QV_TRY(write(core::ChangeMarks{}));
    QV_TRY(server_selection_error(generation, core.link_generation()));
    old = core.current_link();
    {
      // Without a link the state is filed under the own server's folder, the folder it counts as
      // while unlinked, so that nothing made before the first link is lost.
      const fs::path archive = old ? server_state_dir_for_link(dir, *old) : server_states_root(dir) / "local";
      std::error_code ec;
      fs::create_directories(archive, ec);
      if (ec) return Err(err_server_switch_archive_create_failed(IoError::from_errno(ec.value())));
      // Writes into these folders cut short by a kill during an earlier switch left their temporary files.
      core::remove_leftover_temporary_files(archive);
      core::FileStateWriter filed(archive);
      QV_TRY(filed.write(s, core::ChangeMarks{true, true, old.has_value()}));
      if (old) QV_TRY(core::save_link_json(archive, *old));
    }

    const fs::path folder = server_state_dir_for_link(dir, next);
    core::remove_leftover_temporary_files(folder);
    std::error_code ec;
    const bool has_state = fs::is_regular_file(folder / "state.json", ec) && !ec;
    QV_TRY_ASSIGN(auto shared, core::load_shared_state(folder));
    shared.value.preferences.reset();
    shared.value.app_comments.reset();
    core::DeviceState device;
    if (has_state) {
      QV_TRY_ASSIGN(auto loaded, core::load_device_state(folder));
      device = std::move(loaded.value);
    }
    QV_TRY_ASSIGN(auto saved, core::load_link_json(folder));
    std::optional<std::string> saved_device;
    if (saved) saved_device = saved->device_id;
    QV_TRY_ASSIGN(auto sync, core::load_sync_json(folder, saved_device));
    sync.device_id = next.device_id;
    if (!has_state) sync.merged = true;

    CoreState backup = s;
    s.shared = std::move(shared.value);
    s.device = std::move(device);
    s.sync = std::move(sync);
    if (next.mode == LinkMode::Embedded && s.shared.workspaces.empty()) {
      const std::string now = text::now_rfc3339();
      core::Workspace ws = core::new_workspace("작업 1", now);
      core::Desktop d = core::new_desktop(ws.id, "데스크톱 1", 0, now);
      s.device.active_workspace_id = ws.id;
      s.device.active_desktop_ids[ws.id] = d.id;
      s.shared.workspaces.push_back(std::move(ws));
      s.shared.desktops.push_back(std::move(d));
      core::collect_entity_keys(s.sync, s.shared);
    }
    s.last_transfer.reset();
    s.transfer_error.reset();
    s.shared_windows.clear();
    s.share_views.clear();
    s.share_uploads.clear();
    s.share_deletions.clear();
    core::import_builtin_apps(s);
    core::prune_dangling_entities(s);
    s.link = core::link_status_offline(next, std::nullopt);
    s.registry_connecting = false;

    auto put_back = [&] {
      s = std::move(backup);
      if (auto r = write(core::ChangeMarks{true, true, true}); !r)
        std::cerr << "서버 전환을 되돌리며 상태를 저장하지 못했습니다: " << r.error().message << '\n';
      auto r = old ? core::save_link_json(dir, *old) : core::remove_link_json(dir);
      if (!r) std::cerr << "서버 전환을 되돌리며 연결 파일을 저장하지 못했습니다: " << r.error().message << '\n';
    };
    if (auto r = write(core::ChangeMarks{true, true, true}); !r) {
      put_back();
      return Err(std::move(r.error()));
    }
    if (auto r = core::save_link_json(dir, next); !r) {
      put_back();
      return Err(std::move(r.error()));
    }
    core.set_current_link(next);
    core.store_connections({});
    core.mark_connected();
    return Ok();
  });
  if (!event) return Err(std::move(event.error()));
  core.events().change_signal().notify();
  core.events().publish_state_changed(core::state_changed_event(std::move(*event)));
  return Ok();
}

Result<void, CoreError> link_use_local(LinkingFeature& f) {
  if (!f.settings.local_server) return Err(err_server_switch_local_unavailable());
  LinkFile local = embedded_link_record(*f.settings.local_server, f.settings.device_name);
  const std::uint64_t generation = begin_link_change(f.core);
  f.wake();
  QV_TRY(switch_server_state(f, local, generation));
  core::spawn_registry_events_thread(f.core, generation, local);
  return Ok();
}

namespace {

Result<cr::CoreResponse, CoreError> link_start(LinkingFeature& f, const std::optional<std::string>& given) {
  Core& core = f.core;
  QV_TRY_ASSIGN(std::string url, normalize_server_url(given, f.settings.default_server_url));
  QV_TRY_ASSIGN(auto saved, saved_server_link(f.data_dir, url));
  // The server refused this device while the core was on it: the copy filed away under the server
  // before that still names the refused device, and pairing starts anew.
  if (auto held = core.current_link();
      saved && held && held->revoked && held->mode == LinkMode::Remote && server_key(held->server_url) == server_key(url))
    saved.reset();
  if (saved) {
    const std::uint64_t generation = begin_link_change(core);
    f.wake();
    QV_TRY(switch_server_state(f, *saved, generation));
    core::spawn_registry_events_thread(core, generation, *saved);
    cr::reply::LinkStart r;
    r.user_code = "";
    r.expires_at = now_utc_text();
    return cr::CoreResponse(std::move(r));
  }
  registry::PairStartRequest request{f.settings.device_name};
  auto started = core.registry().pair_start(url, request, f.exchanges);
  if (!started) return Err(link_start_error(url, started.error()));
  const registry::PairStartReply reply = *started;
  const std::uint64_t generation = begin_link_change(core);
  f.wake();
  bool current = false, changed = false;
  core.change_memory([&](CoreState& s) {
    current = generation == core.link_generation();
    if (!current) return false;
    changed = replace_link_status(s, core::link_status_pairing(url, reply.user_code, reply.expires_at));
    return changed;
  });
  if (changed) core.events().change_signal().notify();
  if (current)
    start_thread(f, [&f, generation, url, reply] {
      // The system keeps the first 15 bytes of a thread's name.
      const std::string name = std::string("quorvellanta-pairing").substr(0, 15);
      pthread_setname_np(pthread_self(), name.c_str());
      run_pairing_poll(f, generation, url, reply);
    });
  cr::reply::LinkStart r;
  r.user_code = reply.user_code;
  r.expires_at = reply.expires_at;
  return cr::CoreResponse(std::move(r));
}

Result<void, CoreError> link_cancel(LinkingFeature& f) {
  if (f.settings.local_server) return link_use_local(f);
  Core& core = f.core;
  bool pairing = false, changed = false;
  core.change_memory([&](CoreState& s) {
    pairing = std::holds_alternative<core::LinkPairing>(s.link);
    if (!pairing) return false;
    core.next_link_generation();
    changed = replace_link_status(s, core::link_status_unlinked());
    return changed;
  });
  if (pairing) {
    f.wake();
    core::end_stale_event_streams(core);
    if (auto hooks = core.device_event_hooks(); hooks.link_changed) hooks.link_changed();
  }
  if (changed) core.events().change_signal().notify();
  return Ok();
}

Result<void, CoreError> link_unlink(LinkingFeature& f) {
  if (f.settings.local_server) return link_use_local(f);
  Core& core = f.core;
  if (auto hooks = core.device_event_hooks(); hooks.unshare_all_remote) hooks.unshare_all_remote();
  const fs::path old_folder = server_state_dir(core, f.data_dir);
  leave_server(core, false);
  begin_link_change(core);
  f.wake();
  if (!f.data_dir.empty()) QV_TRY(core::remove_link_json(f.data_dir));
  QV_TRY(core.store().drop_sync([&]() -> Result<void, CoreError> {
    if (f.data_dir.empty()) return Ok();
    return core::remove_sync_json(f.data_dir);
  }));
  bool changed = false;
  core.change_memory([&](CoreState& s) {
    core.set_current_link(std::nullopt);
    s.registry_connecting = false;
    changed = replace_link_status(s, core::link_status_unlinked());
    return changed;
  });
  for (const auto& step : core.device_event_hooks().unlinked)
    if (step) step(old_folder);
  if (changed) core.events().change_signal().notify();
  return Ok();
}

}  // namespace

Result<core::CoreResponse, CoreError> handle_linking_request(LinkingFeature& f, core::CoreRequest request) {
  using Answer = Result<core::CoreResponse, CoreError>;
  return cr::answer_linking(request, cr::Answers{
    [&](cr::LinkStart& q) -> Answer { return link_start(f, q.server_url); },
    [&](cr::LinkCancel&) -> Answer {
      QV_TRY(link_cancel(f));
      return *cr::bare_reply(core::CoreOp::LinkCancel);
    },
    [&](cr::LinkUnlink&) -> Answer {
      QV_TRY(link_unlink(f));
      return *cr::bare_reply(core::CoreOp::LinkUnlink);
    },
    [&](cr::LinkUseLocal&) -> Answer {
      QV_TRY(link_use_local(f));
      return *cr::bare_reply(core::CoreOp::LinkUseLocal);
    },
    [&](cr::LinkSyncLocalToRemote&) -> Answer {
      QV_TRY_ASSIGN(registry::TransferResult result, link_sync_local_to_remote(f));
      cr::reply::LinkSyncLocalToRemote r;
      r.result = std::move(result);
      return cr::CoreResponse(std::move(r));
    }},
    core::answer_unavailable);
}

std::shared_ptr<LinkingFeature> attach_linking(Core& core, LinkSettings settings) {
  auto feature = std::make_shared<LinkingFeature>(core, std::move(settings));
  std::weak_ptr<LinkingFeature> weak = feature;
  core.attach(core::CoreHandler::Linking, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    auto f = weak.lock();
    if (!f) return Err(err_shell_feature_unavailable(cr::core_op_name(request.op()), "linking"));
    return handle_linking_request(*f, std::move(request));
  });
  // The stop ends the exchanges under way at once, before the shutdown steps wait for their threads.
  core.add_stop_reaction([weak] {
    if (auto f = weak.lock()) f->exchanges->cancel();
  });
  core.add_shutdown_step([feature](bool) { feature->stop_threads(); });
  return feature;
}

}  // namespace qv::linking
