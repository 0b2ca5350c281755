#pragma once
// The reader of the server-sent event format: bytes in, complete events out. Lines end at a line feed
// (one carriage return before it is dropped); "data:", "event:" and "id:" fields are read, every other
// line is ignored; an empty line ends an event that has data.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::runtime {

inline constexpr std::size_t kStreamBufferLimit = 4 * 1024 * 1024;

class SseReader {
 public:
  using EventFn = std::function<void(const std::string& name, const std::string& data)>;

  // Feeds one received chunk; calls `on_event` for every complete event. False when the unsplit bytes
  // or the data of the event being assembled pass 4 MiB (the stream must be dropped).
  bool feed(std::string_view chunk, const EventFn& on_event);
  // While `on_event` runs: the id the event's "id:" lines gave (an empty id is a text too), or none.
  const std::optional<std::string>& event_id() const { return event_id_; }

 private:
  void line(std::string_view text, const EventFn& on_event);

  std::string pending_;
  std::vector<std::string> data_lines_;
  std::size_t data_bytes_ = 0;
  std::optional<std::string> event_name_;
  std::optional<std::string> event_id_;
};

}  // namespace qv::runtime
