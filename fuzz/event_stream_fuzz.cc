// The server-sent event streams the core reads: a conversation thread's stream (the event reader, each
// event's data read as a conversation event) and the linked server's device event stream (lines read
// through the stream's line reader, each "data: " line read as a device event, the apps it carries as
// registry apps). The first byte picks where the body is cut into pieces; the events and lines found
// must not depend on the cuts, so each stream is also read whole and the two readings compared; event
// names and ids are always UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/device_events/device_events.h"
#include "contract/registry/app_records.h"
#include "contract/conversations/records.h"
#include "core/data_runtime/sse_reader.h"
#include "core/link/device_events.h"
#include "core/registry/http_stream.h"
#include "core/registry/registry_reply_filters.h"
#include "platform/text/utf8.h"

namespace {

// Cut sizes from a small generator seeded by the first byte: runs of one-byte pieces as well as larger ones.
class Cuts {
 public:
  explicit Cuts(std::uint8_t seed) : state_(seed * 2654435761u + 1) {}
  std::size_t next() {
    state_ = state_ * 1103515245u + 12345u;
    const std::uint32_t r = state_ >> 16;
    return (r & 3) == 0 ? 1 : 1 + (r % 97);
  }

 private:
  std::uint32_t state_;
};

// A reply body that hands out the stream in the pieces given.
class PieceStream : public qv::core::ByteStream {
 public:
  PieceStream(std::string_view body, std::uint8_t seed) : body_(body), cuts_(seed) {}
  qv::Result<std::size_t, std::string> read(std::string& out, std::size_t room) override {
    std::size_t n = std::min({cuts_.next(), room, body_.size() - at_});
    out.append(body_.substr(at_, n));
    at_ += n;
    return n;
  }

 private:
  std::string_view body_;
  std::size_t at_ = 0;
  Cuts cuts_;
};

struct SseEvent {
  std::string name, data;
  std::optional<std::string> id;
  bool operator==(const SseEvent&) const = default;
};

struct SseReading {
  std::vector<SseEvent> events;
  bool dropped = false;
  bool operator==(const SseReading&) const = default;
};

SseReading read_conversation_stream(std::string_view body, std::optional<std::uint8_t> seed) {
  qv::runtime::SseReader reader;
  SseReading out;
  auto on_event = [&](const std::string& name, const std::string& data) {
    out.events.push_back({name, data, reader.event_id()});
    if (!qv::text::is_valid_utf8(name) || (reader.event_id() && !qv::text::is_valid_utf8(*reader.event_id()))) {
      std::fprintf(stderr, "an event name or id that is not UTF-8\n");
      std::abort();
    }
    if (auto event = qv::codec::from_text<qv::conv::ConversationEvent>(data)) {
      (void)event;
    }
  };
  if (!seed) {
    out.dropped = !reader.feed(body, on_event);
    return out;
  }
  Cuts cuts(*seed);
  for (std::size_t at = 0; at < body.size();) {
    std::size_t n = std::min(cuts.next(), body.size() - at);
    if (!reader.feed(body.substr(at, n), on_event)) {
      out.dropped = true;
      break;
    }
    at += n;
  }
  return out;
}

std::vector<std::string> read_device_lines(std::string_view body, std::size_t buffer, std::uint8_t seed) {
  qv::core::LineReader reader(std::make_unique<PieceStream>(body, seed), buffer);
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.next_line();
    if (!line) {
      std::fprintf(stderr, "the line reader failed on a body that did not fail: %s\n", line.error().c_str());
      std::abort();
    }
    if (!*line) break;
    if (lines.size() > body.size() + 1) {
      std::fprintf(stderr, "more lines than bytes\n");
      std::abort();
    }
    lines.push_back(std::move(**line));
  }
  return lines;
}

void apply_device_line(const std::string& line) {
  auto value = qv::core::read_event_line(line);
  if (!value) return;
  auto event = qv::events::read_device_event(*value);
  if (!event) return;
  if (auto* snapshot = std::get_if<qv::events::AppsSnapshot>(&*event)) {
    std::ostringstream skipped;
    (void)qv::core::keep_readable_registry_apps(snapshot->apps, skipped);
  } else if (auto* published = std::get_if<qv::events::AppPublished>(&*event)) {
    (void)qv::codec::from_value<qv::registry::RegistryApp>(published->app);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t seed = data[0];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (read_conversation_stream(body, seed) != read_conversation_stream(body, std::nullopt)) {
    std::fprintf(stderr, "the events of a stream depend on where its body was cut\n");
    std::abort();
  }

  auto lines = read_device_lines(body, 8192, seed);
  if (read_device_lines(body, 1 + seed % 13, static_cast<std::uint8_t>(seed + 1)) != lines) {
    std::fprintf(stderr, "the lines of a stream depend on where its body was cut\n");
    std::abort();
  }
  for (const auto& line : lines) apply_device_line(line);
  return 0;
}
