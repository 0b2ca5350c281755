/*
 * Passes messages between request threads and one connection thread through two queues with
 * limits. Sends and closes enter `commands_`, which the thread empties with `next_command`;
 * received messages enter `received_` with rising sequence numbers, are copied out by `read` and
 * leave through `ack`. Callbacks and wake-ups run after `mu_` is released. Once `closing_` is set
 * it stays set, and further sends and closes are refused.
 */
#include "core/realtime/realtime_connection.h"

#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"

namespace qv::realtime {

RealtimeConnection::RealtimeConnection(std::string handle, std::string window_id, std::string session,
                                       std::string permission, registry::ConnectionInfo connection)
    : handle(std::move(handle)),
      window_id(std::move(window_id)),
      session(std::move(session)),
      permission(std::move(permission)),
      connection(std::move(connection)) {}

RealtimeConnection::~RealtimeConnection() {
  // A thread never started or already joined leaves nothing; one still running is stopped and joined
  // here rather than left to end the program.
  request_stop();
  // The flag is set before the wake, so a roused thread finds it.
  wake();
  join_thread();
}

// The caller holds `mu_`. The close goes behind the messages already queued, so those are taken
// first.
void RealtimeConnection::queue_close_locked(std::uint16_t code) {
  closing_ = true;
  if (commands_closed_) return;
  RealtimeCommand close;
  close.kind = RealtimeCommand::Kind::Close;
  close.code = code;
  commands_.push_back(std::move(close));
}

Result<void, CoreError> RealtimeConnection::enqueue_send(RealtimeCommand message) {
  const std::uint64_t n = message.data.size();
  enum class Outcome { Queued, TooLarge, Full, Gone } outcome = Outcome::Queued;
  {
    std::lock_guard lock(mu_);
    if (closing_) return Err(err_conn_realtime_handle_missing());
    // Size is tested before the queue: a 9 MiB message gives 1009 even when the queue is full.
    // With 6 MiB queued, a 3 MiB message would make 9 MiB and gives 1013.
    if (n > kByteLimit) {
      queue_close_locked(1009);
      outcome = Outcome::TooLarge;
    } else if (queued_count_ >= kItemLimit || queued_bytes_ + n > kByteLimit) {
      queue_close_locked(1013);
      outcome = Outcome::Full;
    } else if (commands_closed_) {
      outcome = Outcome::Gone;
    } else {
      ++queued_count_;
      queued_bytes_ += n;
      commands_.push_back(std::move(message));
    }
  }
  switch (outcome) {
    case Outcome::Gone: return Err(err_conn_realtime_handle_missing());
    case Outcome::TooLarge: wake(); return Err(err_conn_realtime_message_too_large(connection.name));
    case Outcome::Full: wake(); return Err(err_conn_realtime_send_queue_full(connection.name));
    case Outcome::Queued: break;
  }
  wake();
  return Ok();
}

Result<void, CoreError> RealtimeConnection::enqueue_close(std::optional<std::uint16_t> code, std::string reason) {
  if (code) {
    QV_TRY(conn_realtime_close_error(*code, reason));
  } else if (reason.size() > kCloseReasonLimit) {
    return Err(err_conn_realtime_close_invalid());
  }
  {
    std::lock_guard lock(mu_);
    if (closing_) return Err(err_conn_realtime_handle_missing());
    closing_ = true;
    if (commands_closed_) return Err(err_conn_realtime_handle_missing());
    RealtimeCommand close;
    close.kind = RealtimeCommand::Kind::Close;
    close.code = code;
    close.reason = std::move(reason);
    commands_.push_back(std::move(close));
  }
  wake();
  return Ok();
}

std::optional<RealtimeItem> RealtimeConnection::read(std::uint64_t after) {
  std::lock_guard lock(mu_);
  for (const RealtimeItem& item : received_) {
    // Sequences rise through the deque, so the first one above `after` is the oldest item the
    // reader has not seen.
    if (item.sequence <= after) continue;
    delivered_through_ = std::max(delivered_through_, item.sequence);
    return item;
  }
  return std::nullopt;
}

Result<RealtimeConnection::Acknowledged, CoreError> RealtimeConnection::ack(std::uint64_t through) {
  Acknowledged out;
  {
    std::lock_guard lock(mu_);
    if (through > delivered_through_) return Err(err_conn_realtime_ack_invalid(connection.name));
    while (!received_.empty() && received_.front().sequence <= through) {
      const RealtimeItem& front = received_.front();
      if (front.kind == RealtimeItem::Kind::Terminal) out.terminal_removed = true;
      received_bytes_ -= front.byte_length();
      received_.pop_front();
    }
    // With 256 items kept and the terminal held as 257, acknowledging 1 leaves 255 and lets 257 in
    // at the back, so it still comes last.
    if (received_.size() < kItemLimit && held_item_) {
      received_.push_back(std::move(*held_item_));
      held_item_.reset();
      out.held_moved = true;
    }
  }
  wake();
  if (out.held_moved && on_ready) on_ready(*this);
  return out;
}

bool RealtimeConnection::admit(RealtimeItem& message) {
  {
    std::lock_guard lock(mu_);
    const std::uint64_t n = message.byte_length();
    // With 5 MiB kept, a 4 MiB message is refused. It is left untouched and takes no sequence, so
    // the caller can offer it again and the numbers have no gap.
    if (received_.size() >= kItemLimit || received_bytes_ + n > kByteLimit) return false;
    message.sequence = next_sequence_++;
    received_bytes_ += n;
    received_.push_back(std::move(message));
  }
  if (on_ready) on_ready(*this);
  return true;
}

bool RealtimeConnection::has_room() const {
  std::lock_guard lock(mu_);
  // True does not promise that the next message fits; `admit` decides that once the size is known.
  return received_.size() < kItemLimit && received_bytes_ < kByteLimit;
}

void RealtimeConnection::push_terminal(RealtimeTerminal terminal) {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    RealtimeItem item;
    item.kind = RealtimeItem::Kind::Terminal;
    item.sequence = next_sequence_++;
    item.terminal = std::move(terminal);
    // A terminal counts zero bytes, so only the item count can hold it back.
    if (received_.size() < kItemLimit) received_.push_back(std::move(item));
    else held_item_ = std::move(item);
  }
  if (on_ready) on_ready(*this);
}

std::optional<RealtimeCommand> RealtimeConnection::next_command() {
  std::lock_guard lock(mu_);
  if (commands_.empty()) return std::nullopt;
  // The counters are not lowered here: a message being written still counts until
  // `message_written`.
  RealtimeCommand c = std::move(commands_.front());
  commands_.pop_front();
  return c;
}

void RealtimeConnection::message_written(std::uint64_t length) {
  std::lock_guard lock(mu_);
  if (queued_count_ > 0) --queued_count_;
  queued_bytes_ = queued_bytes_ >= length ? queued_bytes_ - length : 0;
}

void RealtimeConnection::commands_closed() {
  std::lock_guard lock(mu_);
  commands_closed_ = true;
  commands_.clear();
}

void RealtimeConnection::request_stop() { stop_.store(true); }
bool RealtimeConnection::stop_requested() const { return stop_.load(); }

void RealtimeConnection::set_waker(std::function<void()> waker) {
  std::lock_guard lock(wake_mu_);
  waker_ = std::move(waker);
}

void RealtimeConnection::wake() {
  std::lock_guard lock(wake_mu_);
  // The waker runs under `wake_mu_`, so once `set_waker` returns the former waker is no longer
  // running. A waker must not call `wake` or `set_waker` itself, as the lock is not recursive.
  if (waker_) waker_();
}

void RealtimeConnection::set_thread(std::thread thread) {
  std::lock_guard lock(thread_mu_);
  // `thread_` must not be joinable at this point: assigning over a joinable std::thread ends the
  // program.
  thread_ = std::move(thread);
}

void RealtimeConnection::join_thread() {
  std::lock_guard lock(thread_mu_);
  // A repeated call finds nothing to join and returns.
  if (!thread_.joinable()) return;
  // The thread itself letting go of the last reference cannot wait for itself.
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
}

RealtimeConnection::Counts RealtimeConnection::counts() const {
  std::lock_guard lock(mu_);
  return Counts{received_.size(), received_bytes_, queued_count_, queued_bytes_, held_item_.has_value(), closing_};
}

}  // namespace qv::realtime
