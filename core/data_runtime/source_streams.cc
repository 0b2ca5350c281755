/*
 * Holds the helpers under source streams: a stop flag that cuts waits short, the step from a
 * source to the stream it watches, a JSON comparison and the reconnect wait. The signal's mutex
 * guards its flag; the other functions keep no state.
 */
#include "core/data_runtime/source_streams.h"

#include <algorithm>
#include <chrono>

namespace qv::runtime {

// The flag is set under the mutex, so a waiter between its test and its sleep cannot miss it.
void StopSignal::request() {
  {
    std::lock_guard lock(mu);
    stop = true;
  }
  cv.notify_all();
}

bool StopSignal::requested() {
  std::lock_guard lock(mu);
  return stop;
}

// Returns at once if a stop came earlier; spurious wake-ups do not end the wait.
bool StopSignal::wait_for(std::uint32_t seconds) {
  std::unique_lock lock(mu);
  return !cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop; });
}

std::optional<SourceWatch> watch_lookup(const def::AppDefinition& definition, std::string_view source_id) {
  auto it = definition.sources.find(std::string(source_id));
  if (it == definition.sources.end()) return std::nullopt;
  const auto* request = std::get_if<def::RequestSource>(&it->second);
  if (request == nullptr || !request->watch) return std::nullopt;
  auto stream = definition.streams.find(request->watch->stream);
  if (stream == definition.streams.end()) return std::nullopt;
  for (const auto& p : definition.permissions) {
    const auto* c = std::get_if<def::ConnectionPermission>(&p);
    if (c == nullptr || c->id != stream->second.permission) continue;
    // The watch pointer points into the definition, which must outlive the result.
    return SourceWatch{&*request->watch, StreamKey{c->connection, stream->second.path, stream->second.query}};
  }
  return std::nullopt;
}

bool json_equal_unordered(const json::Value& a, const json::Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_equal_unordered(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& m : a.members()) {
      const json::Value* other = b.find(m.key());
      if (other == nullptr || !json_equal_unordered(m.value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// Without a connect, 2 gives 4, 8, 16, then 30 rather than 32.
std::uint32_t next_reconnect_delay(std::uint32_t previous, bool connected) {
  if (connected) return 2;
  return std::min<std::uint32_t>(previous * 2, 30);
}

}  // namespace qv::runtime
