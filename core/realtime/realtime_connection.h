#pragma once
// One realtime connection of an app window: what the page queued to send, what the server sent and the
// page has not acknowledged yet, and the handles between the request threads and the connection's own
// thread. Every queue field sits behind the connection's lock, which is never held with another lock
// and never across a wait or any I/O.
//
// Limits, both directions: 256 items and 8 MiB of message bytes. A send over a limit closes the
// connection (1009 for one message over 8 MiB, 1013 for a full queue); a received message that does not
// fit waits in the connection's thread, which stops reading the socket until an acknowledgement makes
// room, so the server's writes back up in TCP and nothing grows.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "contract/error/core_error.h"
#include "contract/registry/connection_info.h"
#include "platform/base/result.h"

namespace qv::realtime {

inline constexpr std::size_t kItemLimit = 256;
inline constexpr std::uint64_t kByteLimit = 8ull * 1024 * 1024;
inline constexpr std::size_t kCloseReasonLimit = 123;

// How a connection ended, as the page reads it.
struct RealtimeTerminal {
  std::uint16_t code = 1000;
  std::string reason;
  bool was_clean = false;
  std::optional<CoreError> error;
};

// One received item: a text message (UTF-8), a binary message, or the end of the connection.
struct RealtimeItem {
  enum class Kind : std::uint8_t { Text, Binary, Terminal };
  Kind kind = Kind::Text;
  std::uint64_t sequence = 0;
  std::string data;  // the text or the bytes
  RealtimeTerminal terminal;
  std::uint64_t byte_length() const { return kind == Kind::Terminal ? 0 : data.size(); }
};

// What the page asks the connection to do: send a message, or close.
struct RealtimeCommand {
  enum class Kind : std::uint8_t { Text, Binary, Close };
  Kind kind = Kind::Text;
  std::string data;
  std::optional<std::uint16_t> code;  // Close
  std::string reason;                 // Close
};

class RealtimeConnection {
 public:
  RealtimeConnection(std::string handle, std::string window_id, std::string session, std::string permission,
                     registry::ConnectionInfo connection);
  ~RealtimeConnection();
  RealtimeConnection(const RealtimeConnection&) = delete;
  RealtimeConnection& operator=(const RealtimeConnection&) = delete;

  // Fixed when the record is made.
  const std::string handle;
  const std::string window_id;
  const std::string session;
  const std::string permission;
  const registry::ConnectionInfo connection;  // as it was when the open was authorised

  // The page's side.
  // A text or binary message: refused while closing; one over 8 MiB or one that overflows the queue
  // closes the connection (1009 / 1013) and is dropped.
  Result<void, CoreError> enqueue_send(RealtimeCommand message);
  // The close: code 1000 or 3000-4999 (or none) and a reason of at most 123 bytes; refused while closing.
  Result<void, CoreError> enqueue_close(std::optional<std::uint16_t> code, std::string reason);
  // A copy of the first kept item after `after`; none when nothing waits. The item stays until acknowledged.
  std::optional<RealtimeItem> read(std::uint64_t after);
  struct Acknowledged {
    bool held_moved = false;        // a held-back terminal item entered the buffer
    bool terminal_removed = false;  // the connection's end was acknowledged
  };
  // Drops the kept items through `through`, which a read must already have handed out.
  Result<Acknowledged, CoreError> ack(std::uint64_t through);

  // The connection thread's side.
  // Puts `message` into the buffer when it fits (it gets the next sequence); false when it must wait.
  bool admit(RealtimeItem& message);
  // Whether the socket may be read now: the buffer has room for more.
  bool has_room() const;
  // The end of the connection; held back while the buffer is full.
  void push_terminal(RealtimeTerminal terminal);
  // The next queued command, if any.
  std::optional<RealtimeCommand> next_command();
  // A queued message has been written (or its write failed): it no longer counts toward the limits.
  void message_written(std::uint64_t length);
  // The thread is done with its commands: later sends and closes find the connection gone.
  void commands_closed();

  // Stopping: the flag is watched by the connection thread, which `wake` also rouses.
  void request_stop();
  bool stop_requested() const;
  // The connection thread's way of being woken (from any thread): set while it runs, cleared at its end.
  void set_waker(std::function<void()> waker);
  void wake();

  // The connection thread, joined once by whoever stops the connection.
  void set_thread(std::thread thread);
  void join_thread();

  // Raised after a push or when an acknowledgement lets a held item in (set by the host).
  std::function<void(const RealtimeConnection&)> on_ready;

  // For checks: the numbers behind the limits.
  struct Counts {
    std::size_t received = 0;
    std::uint64_t received_bytes = 0;
    std::uint64_t queued_count = 0;
    std::uint64_t queued_bytes = 0;
    bool held = false;
    bool closing = false;
  };
  Counts counts() const;

 private:
  void queue_close_locked(std::uint16_t code);

  mutable std::mutex mu_;
  std::deque<RealtimeItem> received_;
  std::optional<RealtimeItem> held_item_;
  std::uint64_t received_bytes_ = 0;
  std::uint64_t queued_bytes_ = 0;
  std::uint64_t queued_count_ = 0;
  std::uint64_t next_sequence_ = 1;
  std::uint64_t delivered_through_ = 0;
  bool closing_ = false;
  std::deque<RealtimeCommand> commands_;
  bool commands_closed_ = false;
  std::atomic<bool> stop_{false};

  std::mutex wake_mu_;
  std::function<void()> waker_;

  std::mutex thread_mu_;
  std::thread thread_;
};

}  // namespace qv::realtime
