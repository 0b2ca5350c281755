#pragma once
// Source streams: one server-sent event stream per (connection, path, query) that some attached,
// visible window watches, each on a thread of its own that reconnects with back-off. Events only set
// the refresh request times of the watching sources; the due rule reloads them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "contract/definition/app_definition.h"
#include "data/expression_input.h"
#include "platform/json/value.h"

namespace qv::runtime {

struct StreamKey {
  std::string connection;
  std::string path;
  std::map<std::string, std::string> query;
  auto operator<=>(const StreamKey&) const = default;
  bool operator==(const StreamKey&) const = default;
};

// A stop request shared by a stream's entry and its thread.
struct StopSignal {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  void request();
  bool requested();
  // Waits `seconds` or until a stop is requested; false when stopped.
  bool wait_for(std::uint32_t seconds);
};

struct SourceStream {
  std::shared_ptr<StopSignal> stop = std::make_shared<StopSignal>();
  std::uint8_t start_state = 255;  // 255: may start; 0 relay unsupported, 1 login required, 2 denied
  bool running = false;
};

// The stream a source watches: its key and its watch declaration; none for sources without one.
struct SourceWatch {
  const def::WatchDecl* watch = nullptr;
  StreamKey key;
};
std::optional<SourceWatch> watch_lookup(const def::AppDefinition& definition, std::string_view source_id);

struct WindowDataModel;

// Whether an event of `event` with `payload` (none: its data is not JSON) matches one of the watch's
// rules. A rule's `where` entries are evaluated in key order against the window's expression input
// (made by `input` when first needed); a null value matches anything, another value must equal the
// payload member of that name; an entry that fails to evaluate makes its rule not match.
bool watch_rule_matches(const WindowDataModel& model, std::string_view source_id, const def::WatchDecl& watch,
                        std::string_view event, const json::Value* payload,
                        const std::function<const data::ExpressionInput&()>& input);

// A watch's coalescing delay: `coalesce_secs` seconds, at least 1; 2 when absent.
std::chrono::steady_clock::duration watch_coalesce_delay(const def::WatchDecl& watch);

// A stream event: every source of the model that watches `key` with a matching rule and has no refresh
// request time gets one, `now` plus its delay (a burst of events gives one reload).
void request_refresh_on_event(WindowDataModel& model, const StreamKey& key, std::string_view event,
                              const json::Value* payload, std::chrono::steady_clock::time_point now,
                              const std::function<const data::ExpressionInput&()>& input);

// A stream (re)connected: every watching source is requested now, unless a load is in flight, a refresh
// is already requested, or a load started less than its delay ago.
void request_refresh_on_connect(WindowDataModel& model, const StreamKey& key,
                                std::chrono::steady_clock::time_point now);

// JSON equality of event members: kinds must agree (1 and 1.0 differ), object members in any order.
bool json_equal_unordered(const json::Value& a, const json::Value& b);

// The waits between attempts: 2 seconds after an attempt that connected, else doubling up to 30.
std::uint32_t next_reconnect_delay(std::uint32_t previous, bool connected);

}  // namespace qv::runtime
