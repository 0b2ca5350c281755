/*
 * Connects the state store to its storage thread, the profiler and the current link, and holds the
 * handlers, hooks and listeners that features register. Lists of listeners are copied under their
 * lock and called after it is released, so a listener may register another without deadlock.
 * Shutting down has two stages: `begin_shut_down` sets the mark and ends waiting work, then
 * `shut_down` runs the features' steps, flushes the state and stops the storage thread.
 */
#include "core/state/core.h"

#include <iostream>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "core/state/snapshot.h"

namespace qv::core {

Result<CoreResponse, CoreError> answer_unavailable(const CoreRequest& request) {
  const auto& info = core_request::core_op_info(request.op());
  return Err(err_shell_feature_unavailable(info.name, core_request::core_handler_name(info.handler)));
}

// `store_` takes `*writer_` and `storage_` takes `store_`, so the class must keep declaring them
// in that order: members are initialised by declaration order and destroyed in reverse.
Core::Core(CoreState initial, std::unique_ptr<StateWriter> writer, std::uint64_t first_sequence)
    : writer_(std::move(writer)),
      store_(std::move(initial), *writer_, &build_state_snapshot, first_sequence),
      storage_(store_) {
  store_.set_change_tracker([this](const CoreState& before, CoreState& after) {
    auto link = current_link();
    if (!link) return;  // an unlinked device keeps no record of its changes
    // A record with no device id, or with the id of an earlier link, is reset first, so that the
    // changes collected next stand under the current link's device.
    if (!after.sync.device_id || *after.sync.device_id != link->device_id) after.sync.reset_for(link->device_id);
    collect_changed_entities(after.sync, before.shared, after.shared);
  });
  store_.set_save_counter([this, profiler = profiler_](bool coalesced) {
    storage_.count_save(coalesced);
    profiler->count_state_save(coalesced);
  });
  // The callback holds its own share of the profiler, since `profiler_` is declared after
  // `storage_` and is destroyed before it.
  store_.set_flush_recorder([profiler = profiler_](double ms) {
    profiler->record_sample("storage.flush", "저장", "", "", ms, 0, 0, "");
  });
  // Started after the callbacks are set, so the thread's first flush finds them in place. A
  // failure does not throw; it is kept for `start_failure`.
  if (auto started = storage_.start(); !started)
    record_start_failure("상태 저장 스레드를 시작할 수 없습니다: " + std::move(started).error());
}

void Core::record_start_failure(std::string text) {
  std::lock_guard lock(start_failure_mu_);
  if (!start_failure_) start_failure_ = std::move(text);
}

std::optional<std::string> Core::start_failure() const {
  std::lock_guard lock(start_failure_mu_);
  return start_failure_;
}

Core::~Core() { shut_down(); }

// `at` throws for a family value of 32 or more. A caller that already fetched its copy of a
// replaced handler goes on with the old one.
void Core::attach(CoreHandler family, OperationHandler handler) {
  std::unique_lock lock(handlers_mu_);
  handlers_.at(static_cast<std::size_t>(family)) = std::move(handler);
}

// The copy is empty when nothing is attached, and calling an empty one throws, so it has to be
// tested first.
OperationHandler Core::handler(CoreHandler family) const {
  std::shared_lock lock(handlers_mu_);
  return handlers_.at(static_cast<std::size_t>(family));
}

void Core::attach_binary(CoreHandler family, BinaryHandler handler) {
  std::unique_lock lock(handlers_mu_);
  binary_handlers_.at(static_cast<std::size_t>(family)) = std::move(handler);
}

BinaryHandler Core::binary_handler(CoreHandler family) const {
  std::shared_lock lock(handlers_mu_);
  return binary_handlers_.at(static_cast<std::size_t>(family));
}

void Core::set_profiler(std::function<void(const RequestSample&)> record) {
  std::unique_lock lock(handlers_mu_);
  sample_hook_ = std::move(record);
}

std::function<Result<void, CoreError>()> Core::profiler_benchmark() const {
  std::shared_lock lock(handlers_mu_);
  return profiler_benchmark_;
}

void Core::set_profiler_benchmark(std::function<Result<void, CoreError>()> run) {
  std::unique_lock lock(handlers_mu_);
  profiler_benchmark_ = std::move(run);
}

void Core::record_sample(const RequestSample& s) const {
  std::function<void(const RequestSample&)> p;
  {
    // The hook is called on a copy, outside the lock, so it may itself call `set_profiler`.
    std::shared_lock lock(handlers_mu_);
    p = sample_hook_;
  }
  profiler_->record_sample(s.category, s.name, s.app_id, s.app_name, s.elapsed_ms, 0, 0, s.note);
  if (p) p(s);
}

bool Core::add_shutdown_step(std::function<void(bool)> step) {
  std::lock_guard lock(shutdown_mu_);
  // Tested under the lock with which `shut_down` copies the list, so a step is either run or
  // refused, never accepted and then missed.
  if (shut_down_) return false;
  shutdown_steps_.push_back(std::move(step));
  return true;
}

void Core::set_shell_window_flag(bool visible) {
  // `exchange` returns the value it replaced: going from true to false gives `changed` true, and a
  // second false gives `changed` false, though the reactions still run.
  const bool changed = main_window_visible_.exchange(visible) != visible;
  std::vector<std::function<void(bool)>> reactions;
  {
    std::lock_guard lock(window_flag_mu_);
    reactions = window_flag_reactions_;
  }
  for (const auto& r : reactions) r(changed);
}

void Core::add_window_flag_reaction(std::function<void(bool changed)> reaction) {
  std::lock_guard lock(window_flag_mu_);
  window_flag_reactions_.push_back(std::move(reaction));
}

void Core::grant_recorded(const std::string& window_id, const std::string& permission) {
  std::vector<std::function<void(const std::string&, const std::string&)>> reactions;
  {
    std::lock_guard lock(window_flag_mu_);
    reactions = grant_reactions_;
  }
  for (const auto& r : reactions) r(window_id, permission);
}

void Core::add_grant_reaction(std::function<void(const std::string&, const std::string&)> reaction) {
  std::lock_guard lock(window_flag_mu_);
  grant_reactions_.push_back(std::move(reaction));
}

void Core::begin_shut_down() {
  // The exchange lets one caller through: the first gets false back and moves the link generation
  // on, say from 4 to 5; later callers get true and leave without notifying again.
  const bool first = store_.read([&](const CoreState&) {
    if (shutting_down_.exchange(true)) return false;
    link_generation_.fetch_add(1);
    return true;
  });
  if (!first) return;
  events_.change_signal().notify();
  folder_dialogs_.close_all();
  std::vector<std::function<void()>> reactions;
  {
    std::lock_guard lock(stop_reactions_mu_);
    reactions = stop_reactions_;
  }
  for (const auto& r : reactions) r();
}

void Core::add_stop_reaction(std::function<void()> reaction) {
  {
    std::lock_guard lock(stop_reactions_mu_);
    // `begin_shut_down` sets the mark before it copies the list under this lock. A reaction that
    // finds the mark unset is therefore in that copy, and one that finds it set runs below, so
    // each runs once and none is lost.
    if (!shutting_down_.load()) {
      stop_reactions_.push_back(std::move(reaction));
      return;
    }
  }
  reaction();
}

void Core::shut_down(bool on_exit) {
  std::vector<std::function<void(bool)>> steps;
  {
    std::lock_guard lock(shutdown_mu_);
    // A second caller returns at once, even while the first is still running the steps.
    if (shut_down_) return;
    shut_down_ = true;
    steps = shutdown_steps_;
  }
  begin_shut_down();
  for (auto& step : steps) step(on_exit);
  // Flushed after the steps, which may still change the state, and before the storage thread
  // stops. A failed write does not hold up the rest of the shutdown.
  if (auto r = store_.flush_pending(); !r) std::cerr << "상태를 저장할 수 없습니다: " << r.error().message << '\n';
  storage_.stop();
}

std::optional<LinkFile> Core::current_link() const {
  std::lock_guard lock(link_mu_);
  return current_link_;
}

void Core::set_current_link(std::optional<LinkFile> link) {
  {
    std::lock_guard lock(link_mu_);
    current_link_ = std::move(link);
  }
  // Notified after `link_mu_` is released, so a woken waiter can read the new link straight away.
  events_.change_signal().notify();
}

void Core::update_device_event_hooks(const std::function<void(DeviceEventHooks&)>& change) {
  std::lock_guard lock(hooks_mu_);
  // Runs under `hooks_mu_`, so `change` must not call back into either hook method.
  change(hooks_);
}

DeviceEventHooks Core::device_event_hooks() const {
  std::lock_guard lock(hooks_mu_);
  return hooks_;
}

std::shared_ptr<AppBadges> Core::badges(const std::function<std::shared_ptr<AppBadges>()>& make) {
  std::lock_guard lock(badges_mu_);
  // Made under the lock, so two first callers share one object. `make` must not call `badges`, and
  // a null result is asked for again next time.
  if (!badges_) badges_ = make();
  return badges_;
}

Logins Core::logins() const {
  std::lock_guard lock(logins_mu_);
  return logins_;
}

void Core::set_logins(Logins logins) {
  std::lock_guard lock(logins_mu_);
  logins_ = std::move(logins);
}

void Core::store_connections(std::vector<json::Value> list) {
  {
    std::lock_guard lock(connections_mu_);
    connections_ = std::move(list);
    // The list belongs to the present connection while both epochs are equal. With both at 1,
    // `mark_connected` moves the other to 2 and the list counts as old until the next store.
    connections_epoch_.store(connected_epoch_.load());
  }
  events_.change_signal().notify();
}

std::vector<json::Value> Core::connections() const {
  std::lock_guard lock(connections_mu_);
  return connections_;
}

std::shared_ptr<ConnectionServices> Core::connection_services() const {
  // `logins_mu_` guards the services and both listener lists as well as the logins.
  std::lock_guard lock(logins_mu_);
  return connection_services_;
}

void Core::set_connection_services(std::shared_ptr<ConnectionServices> services) {
  std::lock_guard lock(logins_mu_);
  connection_services_ = std::move(services);
}

void Core::add_login_listener(LoginListener listener) {
  std::lock_guard lock(logins_mu_);
  login_listeners_.push_back(std::move(listener));
}

void Core::notify_login(const std::string& permission, const std::string& connection) {
  std::vector<LoginListener> listeners;
  {
    std::lock_guard lock(logins_mu_);
    listeners = login_listeners_;
  }
  for (const auto& l : listeners) l(permission, connection);
}

void Core::add_connection_write_listener(WriteListener listener) {
  std::lock_guard lock(logins_mu_);
  write_listeners_.push_back(std::move(listener));
}

void Core::notify_connection_written(const std::string& permission) {
  std::vector<WriteListener> listeners;
  {
    std::lock_guard lock(logins_mu_);
    listeners = write_listeners_;
  }
  for (const auto& l : listeners) l(permission);
}

std::optional<registry::ConnectionInfo> find_connection_info(const Core& core, std::string_view name) {
  for (const auto& entry : core.connections()) {
    if (!entry.is_object()) continue;
    const json::Value* n = entry.find("name");
    if (n == nullptr || !n->is_string() || n->as_string() != name) continue;
    // An entry with the right name that cannot be decoded is passed over, so a later one of the
    // same name can still answer.
    auto read = codec::from_value<registry::ConnectionInfo>(entry);
    if (read) return std::move(*read);
  }
  return std::nullopt;
}

}  // namespace qv::core
