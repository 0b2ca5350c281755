/*
 * Opens, feeds and closes the event stream of one device. device_event_stream subscribes to the
 * event hub, counts the stream, records the shell's capabilities in DeviceSessions and queues the
 * snapshots; the DeviceEventStream it returns sends that queue first and live envelopes after it.
 * Live envelopes pass through route(), which applies the gates of event_routing to this device.
 * Records in DeviceSessions belong to the device, not to a stream, so release_device clears them
 * only when the count of open streams reaches zero.
 */
#include "orchestrator/devices/event_stream.h"

#include <deque>
#include <random>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/device_events/device_events.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/store_updates.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/devices/preferences.h"
#include "orchestrator/devices/workspace_queries.h"
#include "orchestrator/sessions/device_sessions.h"
#include "orchestrator/sessions/shared_windows.h"
#include "orchestrator/storage/app_values.h"
#include "orchestrator/storage/snapshots.h"
#include "platform/http/channel.h"
#include "platform/http/sse.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::devices {

namespace {

using orch::DeviceEventEnvelope;
using orch::OrchestratorState;

// A shell that announced no support record has no module at any version.
bool module_at_least(const std::optional<orch::Supported>& s, std::string_view module, std::uint32_t version) {
  if (!s) return false;
  auto it = s->modules.find(std::string(module));
  return it != s->modules.end() && it->second >= version;
}

// A poisoned lock leaves the set as it is. That suits the release, which has nobody to report to;
// the opening locks the sets itself so that it can return an error.
void set_member(orch::PoisonLock<orch::IdSet>& set, const std::string& device_id, bool member) {
  if (auto s = set.lock()) {
    if (member) (*s)->insert(device_id);
    else (*s)->erase(device_id);
  }
}

// Steps 1, 3 and 4 of a release; `versions` runs step 2 too.
void release_device(OrchestratorState& state, const std::string& device_id,
                    std::optional<std::uint32_t> registry_version) {
  orch::DeviceSessions& sessions = orch::device_sessions(state);
  // This lock is held to the end. A stream opening meanwhile is counted either before, and then
  // the records stay, or after the clearing, and then it writes its own records afterwards.
  auto streams = sessions.open_device_streams.lock();
  if (!streams) return;
  if (registry_version) {
    if (auto versions = sessions.device_stream_versions.lock()) {
      auto it = (*versions)->find(device_id);
      if (it != (*versions)->end()) {
        auto& list = it->second;
        auto v = std::find(list.begin(), list.end(), *registry_version);
        // Removes a single occurrence, since two streams may share a version: from 17, 17 one 17
        // remains for the other stream.
        if (v != list.end()) list.erase(v);
        if (list.empty()) (*versions)->erase(it);
      }
    }
  }
  auto it = (*streams)->find(device_id);
  if (it == (*streams)->end()) return;
  const std::uint64_t n = it->second;
  it->second = n == 0 ? 0 : n - 1;
  // Another stream of the device is still open, so its records and pending requests must stay.
  // Only a count of 1 or 0 goes on to the clearing.
  if (n >= 2) return;
  (*streams)->erase(it);
  orch::drop_device_shares(state, device_id);
  orch::fail_device_window_controls(state, device_id);
  apps::cancel_device_store_updates(state, device_id);
  if (auto support = sessions.device_support.lock()) (*support)->erase(device_id);
  for (auto* set : {&sessions.layout_sync_devices, &sessions.storage_devices, &sessions.app_value_devices,
                    &sessions.collection_devices}) {
    set_member(*set, device_id, false);
  }
}

// One open stream. Its existence stands for one count in `open_device_streams` and one entry in
// `device_stream_versions`, both given back by the destructor.
class DeviceEventStream final : public http::ChunkStream {
 public:
  DeviceEventStream(orch::StateHandle state, std::string device_id, std::uint32_t registry_version,
                    std::shared_ptr<http::Broadcast<DeviceEventEnvelope>> feed,
                    std::shared_ptr<orch::EventHub<DeviceEventEnvelope>::Sink> sink,
                    http::Receiver<DeviceEventEnvelope> receiver, std::deque<json::Value> snapshots,
                    DeviceStreamSources sources)
      : state_(std::move(state)),
        device_id_(std::move(device_id)),
        registry_version_(registry_version),
        feed_(std::move(feed)),
        sink_(std::move(sink)),
        receiver_(std::move(receiver)),
        snapshots_(std::move(snapshots)),
        sources_(std::move(sources)),
        next_tick_(std::chrono::steady_clock::now()),
        coin_(std::random_device{}()) {}

  // The sink goes first, so the subscription is given up before the device's records are cleared.
  ~DeviceEventStream() override {
    sink_.reset();
    release_device(*state_, device_id_, registry_version_);
  }

  // Gives one chunk per call, and none when the stream is over. Events that turn out not to
  // concern the device are skipped inside the loops, so they do not produce an empty chunk.
  http::Task<std::optional<std::string>> next() override {
    while (!snapshots_.empty()) {
      json::Value event = std::move(snapshots_.front());
      snapshots_.pop_front();
      // Snapshots were built for this device and skip route(); only the lists its version does not
      // know still have to be cut.
      if (adapt_event_for_registry_version(registry_version_, event)) co_return encode_device_event(event);
    }
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      // `next_tick_` starts at the creation time, so a tick is already due once the snapshots are
      // out, and the first keep-alive does not wait a whole interval.
      if (now >= next_tick_) {
        // A due tick and a waiting envelope: which comes first is a coin toss.
        if (coin_() & 1u) {
          // A zero wait only looks for an envelope that is already there. After one is handled the
          // tick is still due and the coin is tossed again, so steady traffic cannot put off the
          // tick, and its revocation check, for good.
          auto got = co_await receiver_.next(std::chrono::steady_clock::duration::zero());
          if (got.status == http::RecvStatus::value) {
            if (auto text = route(std::move(*got.value))) co_return text;
            continue;
          }
          if (got.status != http::RecvStatus::timed_out) co_return std::nullopt;
        }
        // Counted from now, not from the missed time, so a slow reader does not get a burst of
        // overdue keep-alives.
        next_tick_ = std::chrono::steady_clock::now() + sources_.ping_every;
        // Revocation is looked up only on a tick, which spares a lookup per event; a revoked
        // device's stream therefore ends at its next tick.
        if (orch::device_is_revoked(*state_, device_id_)) co_return std::nullopt;
        co_return std::string(http::kSsePing);
      }
      // Waits no longer than the next tick; a timeout goes round the loop to the tick branch.
      auto got = co_await receiver_.next(next_tick_ - now);
      if (got.status == http::RecvStatus::timed_out) continue;
      if (got.status != http::RecvStatus::value) co_return std::nullopt;
      if (auto text = route(std::move(*got.value))) co_return text;
    }
  }

  bool cancel() override {
    receiver_.close();
    return true;
  }

 private:
  std::optional<std::string> route(DeviceEventEnvelope envelope) {
    // A batch's announcement: its sender hears its answer, the others what changed (when anything did).
    if (envelope.echo_device) {
      if (*envelope.echo_device == device_id_) envelope.event = std::move(envelope.echo_event);
      // The choice between answer and general event is made here, so the marker is cleared to keep
      // prepare_event_for_device from making it a second time with an `echo_event` that has been
      // moved from.
      envelope.echo_device.reset();
    }
    // Also drops the null event that other devices get when a batch changed nothing.
    if (!envelope.event.is_object()) return std::nullopt;
    const json::Value* kind = envelope.event.find("event");
    // This check needs no shared state, so it comes before the preparation with its locks and
    // lookups.
    if (!kind || !kind->is_string() || !passes_registry_gate(kind->as_string(), registry_version_)) return std::nullopt;
    // `kind` points into the envelope and must not be used after this move.
    auto event = prepare_event_for_device(*state_, device_id_, std::move(envelope), sources_.connections);
    if (!event || !adapt_event_for_registry_version(registry_version_, *event)) return std::nullopt;
    return encode_device_event(*event);
  }

  orch::StateHandle state_;
  std::string device_id_;
  std::uint32_t registry_version_;
  // Holds the feed alive for the life of the stream, as the sink's callback has only a weak
  // reference to it.
  std::shared_ptr<http::Broadcast<DeviceEventEnvelope>> feed_;
  std::shared_ptr<orch::EventHub<DeviceEventEnvelope>::Sink> sink_;
  http::Receiver<DeviceEventEnvelope> receiver_;
  std::deque<json::Value> snapshots_;
  DeviceStreamSources sources_;
  std::chrono::steady_clock::time_point next_tick_;
  std::minstd_rand coin_;
};

// Steps 9's rows of the snapshot table after "apps.snapshot".
Result<void, CoreError> read_snapshots(OrchestratorState& state, const std::string& device_id,
                                       const std::optional<orch::Supported>& supported, std::uint32_t v, bool storage,
                                       bool app_values, const DeviceStreamSources& sources,
                                       std::deque<json::Value>& out) {
  // The same minimum versions as in passes_registry_gate: a shell gets the snapshot of a kind
  // exactly when it also gets its changes.
  if (v >= 13) {
    QV_TRY_ASSIGN(std::string account, orch::device_account_id(state, device_id));
    QV_TRY_ASSIGN(auto prefs, read_account_preferences_locked(state, account));
    out.push_back(events::device_event_value(events::PreferencesSnapshot{std::move(prefs)}));
  }
  if (v >= 14) {
    QV_TRY_ASSIGN(std::string account, orch::device_account_id(state, device_id));
    events::AppCommentsSnapshot event;
    if (sources.comment_apps) {
      QV_TRY_ASSIGN(event.apps, sources.comment_apps(state, account));
    }
    out.push_back(events::device_event_value(event));
  }
  if (module_at_least(supported, "connection", 1)) {
    json::Value list = json::Value::array();
    if (sources.connections) {
      // A missing summary gives an empty list here, while the other reads in this function fail
      // the opening.
      auto summary = sources.connections(state, device_id);
      if (summary) list = std::move(*summary);
    }
    events::ConnectionsSnapshot event;
    for (const json::Value& c : list.items()) event.connections.push_back(c);
    out.push_back(events::device_event_value(event));
  }
  // The same limit as for membership in `layout_sync_devices`. The layout is queued whole; next()
  // cuts what versions 15 and below do not know.
  if (v >= 6) {
    QV_TRY_ASSIGN(auto layout, account_layout_snapshot(state, device_id));
    out.push_back(std::move(layout));
  }
  if (storage) {
    QV_TRY_ASSIGN(std::string account, orch::device_account_id(state, device_id));
    QV_TRY_ASSIGN(auto events, storage::storage_snapshot_events(state, account));
    for (json::Value& e : events) out.push_back(std::move(e));
  }
  if (app_values) {
    QV_TRY_ASSIGN(std::string account, orch::device_account_id(state, device_id));
    // One snapshot per built-in app, and a failed read of one of them fails the whole opening.
    for (const decl::BuiltinApp& app : decl::builtin_apps()) {
      QV_TRY_ASSIGN(auto values, storage::list_app_values(state, account, app.id));
      out.push_back(events::device_event_value(
          events::AppValuesSnapshot{std::string(app.id), std::move(values.bucket_id), std::move(values.items)}));
    }
  }
  return Ok();
}

}  // namespace

std::string encode_device_event(const json::Value& event) {
  std::string out = "data: ";
  json::write(out, event);
  // The empty line ends an event in the SSE format; without it a client would keep waiting and
  // join the next event to this one.
  out += "\n\n";
  return out;
}

// The order matters: subscribe, read the apps, count the stream, record the capabilities, read the
// snapshots, build the stream. An error before the count returns directly; after it, each error
// return goes through `undo`.
Result<std::shared_ptr<http::ChunkStream>, CoreError> device_event_stream(orch::StateHandle state,
                                                                         std::string device_id,
                                                                         std::optional<orch::Supported> supported,
                                                                         std::uint32_t v,
                                                                         DeviceStreamSources sources) {
  OrchestratorState& s = *state;
  // 1. The receiver comes first, so that nothing sent while the snapshots are read is lost.
  auto feed = std::make_shared<http::Broadcast<DeviceEventEnvelope>>(kDeviceEventBacklog);
  http::Receiver<DeviceEventEnvelope> receiver = feed->subscribe();
  // The callback must not own the feed, or the subscription would keep it alive after the stream
  // has gone. It answers false once the feed is gone or no receiver took the event.
  std::weak_ptr<http::Broadcast<DeviceEventEnvelope>> weak_feed = feed;
  auto sink = s.events.subscribe_sink([weak_feed](const DeviceEventEnvelope& e) {
    auto f = weak_feed.lock();
    return f && f->send(e) > 0;
  });
  // 2.
  QV_TRY_ASSIGN(auto apps, orch::list_registry_apps(s));
  // 3.
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(s));
    // A device that is revoked matches no row, which is not an error; only a failing statement
    // ends the opening.
    auto seen = sql::execute(*db, "UPDATE devices SET last_seen_at=?2 WHERE id=?1 AND revoked_at IS NULL",
                             {device_id, orch::now_rfc3339()});
    if (!seen) return Err(err_server_device_last_seen_database_failed(seen.error().text));
  }
  // 4.
  orch::DeviceSessions& sessions = orch::device_sessions(s);
  {
    auto streams = sessions.open_device_streams.lock();
    if (!streams) return Err(err_server_device_connection_state_lock_failed());
    ++(**streams)[device_id];
  }
  // Takes back the count and, if this was the only stream, the records made so far. No version is
  // passed because it is added only in step 11, after the last step that can fail.
  auto undo = [&](CoreError e) {
    release_device(s, device_id, std::nullopt);
    return e;
  };
  // 5.
  {
    // Replaces the record of an earlier stream: support and capability sets are kept per device,
    // so the stream opened last decides for all streams of the device.
    auto support = sessions.device_support.lock();
    if (!support) return Err(undo(err_server_device_support_state_lock_failed()));
    (**support).insert_or_assign(device_id, supported);
  }
  // 6.
  {
    auto sync = sessions.layout_sync_devices.lock();
    if (!sync) return Err(undo(err_server_layout_sync_device_state_lock_failed()));
    if (v >= 6) (*sync)->insert(device_id);
    else (*sync)->erase(device_id);
  }
  // 7.
  std::deque<json::Value> snapshots;
  {
    auto deleted = orch::list_deleted_app_ids(s);
    if (!deleted) return Err(undo(deleted.error()));
    events::AppsSnapshot event;
    for (const orch::RegistryApp& app : filter_apps_for_device(std::move(apps), supported)) {
      json::Value a;
      codec::to_value(app, a);
      event.apps.push_back(std::move(a));
    }
    event.deleted = std::move(*deleted);
    snapshots.push_back(events::device_event_value(event));
  }
  // 8.
  const bool storage = v >= 8 && module_at_least(supported, "storage", 1);
  const bool app_values = v >= 10 && storage;
  const bool collections = v >= 11 && module_at_least(supported, "storage", 3);
  // Pairs a set with its new membership and its own error; the error is a function so that it is
  // built only when that lock fails.
  struct SetRule {
    orch::PoisonLock<orch::IdSet>* set;
    bool member;
    CoreError (*poisoned)();
  } rules[] = {{&sessions.storage_devices, storage, &err_server_storage_device_state_lock_failed},
               {&sessions.app_value_devices, app_values, &err_server_app_value_device_state_lock_failed},
               {&sessions.collection_devices, collections, &err_server_collection_device_state_lock_failed}};
  for (const SetRule& rule : rules) {
    auto set = rule.set->lock();
    if (!set) return Err(undo(rule.poisoned()));
    if (rule.member) (*set)->insert(device_id);
    else (*set)->erase(device_id);
  }
  // 9.
  if (auto read = read_snapshots(s, device_id, supported, v, storage, app_values, sources, snapshots); !read) {
    return Err(undo(read.error()));
  }
  // 11.
  if (auto versions = sessions.device_stream_versions.lock()) (**versions)[device_id].push_back(v);
  // 10, 12.
  return std::shared_ptr<http::ChunkStream>(std::make_shared<DeviceEventStream>(
      std::move(state), std::move(device_id), v, std::move(feed), std::move(sink), std::move(receiver),
      std::move(snapshots), std::move(sources)));
}

}  // namespace qv::devices
