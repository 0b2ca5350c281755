/*
 * Turns chunks cut at arbitrary places into events. feed keeps the unfinished last line in
 * pending_ and hands whole lines to line, which gathers fields until an empty line ends the event.
 */
#include "core/data_runtime/sse_reader.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace qv::runtime {

namespace {

// Drops one space at most: two spaces after the colon leave one in the value.
std::string_view field_value(std::string_view line, std::size_t name_length) {
  std::string_view value = line.substr(name_length);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return value;
}

}  // namespace

bool SseReader::feed(std::string_view chunk, const EventFn& on_event) {
  // The bytes held before this chunk hold no line feed: the search starts at the new bytes.
  std::size_t search = pending_.size();
  pending_.append(chunk);
  // Tested before splitting, so held bytes plus a chunk above the limit fail even if they contain
  // whole lines.
  if (pending_.size() > kStreamBufferLimit) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = pending_.find('\n', std::max(start, search));
    if (lf == std::string::npos) break;
    std::string_view text(pending_.data() + start, lf - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line(text, on_event);
    start = lf + 1;
    if (data_bytes_ > kStreamBufferLimit) return false;
  }
  // Erased only after the loop, as the line views point into pending_.
  pending_.erase(0, start);
  return true;
}

void SseReader::line(std::string_view text, const EventFn& on_event) {
  if (text.empty()) {
    if (!data_lines_.empty()) {
      std::string data;
      // Data lines a and b become a, line feed, b.
      for (std::size_t i = 0; i < data_lines_.size(); ++i) {
        if (i) data.push_back('\n');
        data += data_lines_[i];
      }
      on_event(event_name_ ? *event_name_ : std::string("message"), data);
    }
    // Cleared after the callback, which may still read event_id.
    data_lines_.clear();
    data_bytes_ = 0;
    event_name_.reset();
    event_id_.reset();
    return;
  }
  if (text.size() >= 5 && text.substr(0, 5) == "data:") {
    std::string_view value = field_value(text, 5);
    data_lines_.emplace_back(value);
    data_bytes_ += value.size();
  } else if (text.size() >= 6 && text.substr(0, 6) == "event:") {
    event_name_ = text::to_valid_utf8(field_value(text, 6));
  } else if (text.size() >= 3 && text.substr(0, 3) == "id:") {
    std::string_view value = field_value(text, 3);
    // Invalid UTF-8 also discards an earlier id of this event.
    if (text::is_valid_utf8(value)) event_id_ = std::string(value);
    else event_id_.reset();
  }
}

}  // namespace qv::runtime
