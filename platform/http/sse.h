#pragma once
// Server-sent events: the reply headers, the event and keep-alive texts, and a stream that turns the
// values of a channel receiver into events with a keep-alive comment on a fixed interval. Streams hold no
// thread: the server awaits the next chunk like any other task.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/channel.h"
#include "platform/http/message.h"
#include "platform/http/task.h"

namespace qv::http {

// The keep-alive comment.
inline constexpr std::string_view kSsePing = ": ping\n\n";

// One event: a "data:" line per line of `data`, then an empty line.
std::string sse_event(std::string_view data);

// 200 with "content-type: text/event-stream" and "cache-control: no-cache", streaming `stream`.
Response sse_response(std::shared_ptr<ChunkStream> stream);

// Events from a receiver. `format` turns a value into event data (nothing skips the value); `on_tick`
// runs at every keep-alive tick before the comment is sent, and ends the stream by returning false.
// `initial` texts are sent as events first. The stream ends when the channel closes or lags, or once it is
// cancelled (the values already queued may still come first).
template <class T>
class ReceiverEventStream final : public ChunkStream {
 public:
  using Format = std::function<std::optional<std::string>(const T&)>;
  ReceiverEventStream(Receiver<T> receiver, std::chrono::steady_clock::duration ping_every, Format format,
                      std::function<bool()> on_tick = nullptr, std::deque<std::string> initial = {})
      : receiver_(std::move(receiver)),
        ping_every_(ping_every),
        format_(std::move(format)),
        on_tick_(std::move(on_tick)),
        initial_(std::move(initial)),
        next_tick_(std::chrono::steady_clock::now() + ping_every) {}

  Task<std::optional<std::string>> next() override {
    if (!initial_.empty()) {
      std::string data = std::move(initial_.front());
      initial_.pop_front();
      co_return sse_event(data);
    }
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      if (now >= next_tick_) {
        next_tick_ = now + ping_every_;
        if (on_tick_ && !on_tick_()) co_return std::nullopt;
        co_return std::string(kSsePing);
      }
      auto got = co_await receiver_.next(next_tick_ - now);
      if (got.status == RecvStatus::timed_out) continue;
      if (got.status != RecvStatus::value) co_return std::nullopt;
      if (auto data = format_(*got.value)) co_return sse_event(*data);
    }
  }

  bool cancel() override {
    receiver_.close();
    return true;
  }

 private:
  Receiver<T> receiver_;
  std::chrono::steady_clock::duration ping_every_;
  Format format_;
  std::function<bool()> on_tick_;
  std::deque<std::string> initial_;
  std::chrono::steady_clock::time_point next_tick_;
};

}  // namespace qv::http
