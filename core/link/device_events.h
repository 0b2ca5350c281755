#pragma once
// The device event stream of the linked server, applied to the core. The registry-events thread
// (one per started link) opens the stream, hands every event to `handle_device_event` and
// reconnects after a pause of 1, 2, 4, ... up to 30 seconds; an apps snapshot starts the pause again
// at 1 second. Every event belongs to the link generation the thread was started with: once the
// generation moves on (a link change, the core's shutdown) the thread ends without touching anything.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state/core.h"

namespace qv::core {

// One line of the stream: "data: " followed by an event object (with its "event" name); every other
// line (names, comments, keep-alives) and a text that does not read gives nothing.
std::optional<json::Value> read_event_line(std::string_view line);

// Applies one event. False when the thread should end (the generation moved on, or a layout
// snapshot arrived while no link is held).
bool handle_device_event(Core& core, std::uint64_t generation, json::Value event);

// App definitions changed: the badges are evaluated again and the attached features told.
void data_apps_changed(Core& core);

// The link's trouble shown as the status "offline" with the error as its reason (the link's token
// masked, the server's host added); nothing once the generation moved on.
void report_link_error(Core& core, std::uint64_t generation, const std::optional<LinkFile>& link, CoreError error);

// The server refused `refused`'s token: when it is still the held link, the link generation moves on
// (its threads end, open consents are withdrawn), a remote link is kept as revoked in "link.json", an
// embedded one is removed with "sync.json" and the sync record, and the status becomes "revoked".
// Every registry call of the core that is answered 401 comes here.
void apply_link_revocation(Core& core, const LinkFile& refused);

// Starts the registry-events thread for the current link with the current generation (nothing when
// no usable link is held). The core's shutdown ends and joins it.
void spawn_registry_events_thread(Core& core);
// The same at start-up: the system's reason when the thread cannot be started, for the start to stop with.
Result<void, std::string> start_registry_events_thread(Core& core);
// Ends at once the event streams of generations that are no longer current (a change of link); their
// threads end without acting.
void end_stale_event_streams(Core& core);
// The same for `link` under `generation`; nothing once that generation is no longer current.
void spawn_registry_events_thread(Core& core, std::uint64_t generation, const LinkFile& link);

}  // namespace qv::core
