/*
 * Runs each streamed reply as a libcurl transfer on its own thread and lets the caller take the
 * head first and the body piece by piece. The callbacks fill a header list and a bounded buffer
 * under one mutex, and start() and read() wait on one condition variable for that state to change.
 * StreamCancel reaches attached streams from other threads and makes their waits fail. LineReader
 * sits on top, cutting the body into lines and keeping what follows a line end for the next call.
 */
#include "core/registry/http_stream.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base/thread_start.h"
#include "platform/https/header_line.h"
#include "platform/https/header_value.h"

namespace qv::core {

namespace {

// Checked before a piece is added, so the buffer may pass it by one piece: with 1,048,575 bytes
// held, the next piece is still taken whole.
constexpr std::size_t kHeldLimit = 1 << 20;  // the transfer waits while this much is unread

// The transfer runs on its own thread and hands bytes over under a lock.
class CurlStream final : public ByteStream {
 public:
  explicit CurlStream(const StreamRequest& r) : read_wait_(r.read_wait), cancel_(r.cancel) {
    // A cancel that came first leaves the stream closed from birth, and start() then refuses
    // before any connection is made.
    if (cancel_ && !cancel_->attach(this)) closing_ = true;
    curl_ = curl_easy_init();
    for (const auto& [k, v] : r.headers) headers_ = curl_slist_append(headers_, (k + ": " + v).c_str());
    curl_easy_setopt(curl_, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (r.method == "GET") curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    // Without this libcurl may use signals for its time-outs, which does not work with transfers
    // on several threads.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_wait.count()));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlStream::on_body);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CurlStream::on_header);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlStream::on_progress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
  }

  // The order matters: detach first, so no cancel can reach a dying stream; then wake a callback
  // waiting for room; then join, since the thread uses the handle and header list freed last.
  ~CurlStream() override {
    if (cancel_) cancel_->detach(this);
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    curl_slist_free_all(headers_);
    if (curl_) curl_easy_cleanup(curl_);
  }

  // Starts the transfer and waits for the head.
  Result<std::pair<std::uint16_t, std::vector<std::pair<std::string, std::string>>>, std::string> start() {
    if (!curl_) return Err(std::string("the HTTP client could not be created"));
    {
      std::lock_guard lock(mu_);
      if (closing_) return Err(std::string("the stream was closed"));
    }
    auto started = start_thread([this] {
      // Runs without the lock, which the callbacks take themselves.
      CURLcode rc = curl_easy_perform(curl_);
      std::lock_guard lock(mu_);
      finished_ = true;
      result_ = rc;
      cv_.notify_all();
    });
    if (!started) return Err("the stream's thread cannot be started: " + started.error());
    thread_ = std::move(*started);
    std::unique_lock lock(mu_);
    // The wait covers connecting too: with the default 15 s, a connection made after 9 s leaves 6
    // s for the head.
    if (!cv_.wait_for(lock, read_wait_, [&] { return head_done_ || finished_ || closing_; }))
      return Err(std::string("timed out waiting for the reply's head"));
    if (closing_) return Err(std::string("the stream was closed"));
    if (!head_done_) return Err(std::string(curl_easy_strerror(result_)));
    return std::make_pair(status_, headers_seen_);
  }

  Result<std::size_t, std::string> read(std::string& out, std::size_t room) override {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, read_wait_, [&] { return !held_.empty() || finished_ || closing_; }))
      return Err(std::string("timed out waiting for the stream"));
    if (closing_) return Err(std::string("the stream was closed"));
    // Bytes already held are handed out before the end or a failure is told. `room` must not be 0,
    // because a result of 0 means the end.
    if (held_.empty()) {
      if (result_ == CURLE_OK) return std::size_t{0};
      return Err(std::string(curl_easy_strerror(result_)));
    }
    const std::size_t n = std::min(room, held_.size());
    out.append(held_, 0, n);
    held_.erase(0, n);
    // Wakes on_body when it waits for room.
    cv_.notify_all();
    return n;
  }

  void cancel() override {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    cv_.notify_all();
  }

 private:
  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self_ptr) {
    auto* self = static_cast<CurlStream*>(self_ptr);
    std::unique_lock lock(self->mu_);
    // Blocking here holds the transfer back, so a slow reader slows the server instead of filling
    // memory.
    self->cv_.wait(lock, [&] { return self->closing_ || self->held_.size() < kHeldLimit; });
    if (self->closing_) return 0;  // ends the transfer
    self->held_.append(data, size * n);
    self->cv_.notify_all();
    return size * n;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self_ptr) {
    auto* self = static_cast<CurlStream*>(self_ptr);
    std::string_view line(data, size * n);
    std::lock_guard lock(self->mu_);
    if (https::is_status_line(line)) {  // a new head (after 100 Continue, for one)
      self->headers_seen_.clear();
      return size * n;
    }
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(self->curl_, CURLINFO_RESPONSE_CODE, &status);
      // An interim 100 ends with a blank line too, but start() goes on waiting until a head with
      // status 200 or above is whole.
      if (status >= 200) {
        self->status_ = static_cast<std::uint16_t>(status);
        self->head_done_ = true;
        self->cv_.notify_all();
      }
      return size * n;
    }
    if (auto h = https::read_header_line(line)) self->headers_seen_.emplace_back(std::move(h->name), std::move(h->value));
    return size * n;
  }

  // libcurl calls this even while no data moves, so a close also ends a silent transfer; a result
  // other than 0 aborts it.
  static int on_progress(void* self_ptr, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<CurlStream*>(self_ptr);
    std::lock_guard lock(self->mu_);
    return self->closing_ ? 1 : 0;
  }

  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::chrono::milliseconds read_wait_;
  std::shared_ptr<StreamCancel> cancel_;
  std::thread thread_;
  // Guards the state below, shared by the transfer's thread, readers and cancellers.
  std::mutex mu_;
  std::condition_variable cv_;
  std::string held_;
  bool head_done_ = false;
  bool finished_ = false;
  bool closing_ = false;
  CURLcode result_ = CURLE_OK;
  std::uint16_t status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_seen_;
};

}  // namespace

void StreamCancel::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  // The lock stays held during the calls, so detach() blocks a stream's destructor until they are
  // over. A stream's cancel() must therefore not call back into this object.
  for (ByteStream* stream : streams_) stream->cancel();
}

bool StreamCancel::cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

bool StreamCancel::attach(ByteStream* stream) {
  std::lock_guard lock(mu_);
  // Check and insertion share one lock, so no stream slips in unseen beside a cancel.
  if (cancelled_) return false;
  streams_.push_back(stream);
  return true;
}

void StreamCancel::detach(ByteStream* stream) {
  std::lock_guard lock(mu_);
  std::erase(streams_, stream);
}

Result<StreamedReply, std::string> open_http_stream(const StreamRequest& request) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  for (const auto& [name, value] : request.headers)
    if (!https::is_request_header_value(value)) return Err("invalid header value of " + name);
  auto stream = std::make_unique<CurlStream>(request);
  // On failure the unique_ptr destroys the stream, which joins its thread before the error is
  // returned.
  QV_TRY_ASSIGN(auto head, stream->start());
  StreamedReply out;
  out.status = head.first;
  out.headers = std::move(head.second);
  out.body = std::move(stream);
  return out;
}

Result<std::optional<std::string>, std::string> LineReader::next_line() {
  if (failed_) return Err(*failed_);
  // The line is given up once it holds more than the limit (a "\r" before its end not counted): its
  // bytes are dropped and the stream closed.
  auto too_long = [&](std::size_t length) {
    if (length <= line_limit_) return false;
    pending_.clear();
    pending_.shrink_to_fit();
    failed_ = "a line of the stream is longer than " + std::to_string(line_limit_) + " bytes";
    body_->cancel();
    return true;
  };
  for (;;) {
    auto end = pending_.find('\n', searched_);
    if (end != std::string::npos) {
      // For "ab\r\n", `end` is 3 and the length 2, and 4 bytes are then erased.
      const std::size_t length = end - (end > 0 && pending_[end - 1] == '\r' ? 1 : 0);
      if (too_long(length)) return Err(*failed_);
      std::string line = pending_.substr(0, length);
      pending_.erase(0, end + 1);
      searched_ = 0;
      return std::optional<std::string>(std::move(line));
    }
    searched_ = pending_.size();
    // A last "\r" may be half of a line end, so it does not count yet.
    if (too_long(pending_.size() - (!pending_.empty() && pending_.back() == '\r' ? 1 : 0))) return Err(*failed_);
    if (ended_) {
      if (pending_.empty()) return std::optional<std::string>();
      std::string last = std::move(pending_);
      pending_.clear();
      searched_ = 0;
      return std::optional<std::string>(std::move(last));
    }
    // The 2 leaves room for "\r\n" after a line of full length. The check above keeps pending_ at
    // most one byte over the limit, so the room never falls to 0, which would read as the end.
    QV_TRY_ASSIGN(std::size_t got, body_->read(pending_, std::min(buffer_, line_limit_ + 2 - pending_.size())));
    if (got == 0) ended_ = true;
  }
}

}  // namespace qv::core
