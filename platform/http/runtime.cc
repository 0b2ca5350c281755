#include <utility>

#include "platform/http/runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <pthread.h>

#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace qv::http {
namespace asio = boost::asio;

namespace {
thread_local Runtime* t_current = nullptr;

class AsioTimer final : public TimerHandle, public std::enable_shared_from_this<AsioTimer> {
 public:
  explicit AsioTimer(asio::io_context& io) : timer_(io) {}
  void start(std::chrono::steady_clock::duration delay, std::function<void()> fn) {
    timer_.expires_after(delay);
    timer_.async_wait([self = shared_from_this(), fn = std::move(fn)](const boost::system::error_code& ec) {
      if (!ec) fn();
    });
  }
  void cancel() override {
    // The timer object is only touched on the loop, so a cancel from any thread goes through it too.
    asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
  }

 private:
  asio::steady_timer timer_;
};
}  // namespace

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> threads;
};

Runtime::Runtime(unsigned threads, std::string_view name) : impl_(std::make_unique<Impl>()) {
  if (threads == 0) threads = 1;
  const std::string shown(name.substr(0, 15));
  // The loop's poller and its waker take descriptors. They are made here, where a lack of them is the
  // start's failure, rather than with the first timer or socket, whose makers do not expect to fail.
  { asio::steady_timer poller_made(impl_->io); }
  try {
    for (unsigned i = 0; i < threads; ++i) {
      impl_->threads.emplace_back([this] {
        t_current = this;
        impl_->io.run();
        t_current = nullptr;
      });
      if (!shown.empty()) pthread_setname_np(impl_->threads.back().native_handle(), shown.c_str());
    }
  } catch (...) {
    impl_->guard.reset();
    impl_->io.stop();
    for (auto& t : impl_->threads) t.join();
    throw;
  }
}

qv::Result<std::unique_ptr<Runtime>, std::string> Runtime::start(unsigned threads, std::string_view name) {
  try {
    return std::make_unique<Runtime>(threads, name);
  } catch (const std::exception& e) {
    return qv::Err(std::string(e.what()));
  }
}

Runtime::~Runtime() {
  impl_->guard.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

void Runtime::post(std::function<void()> fn) { asio::post(impl_->io, std::move(fn)); }

void Runtime::resume_later(std::coroutine_handle<> h) {
  asio::post(impl_->io, [h] { h.resume(); });
}

std::shared_ptr<TimerHandle> Runtime::call_after(std::chrono::steady_clock::duration delay,
                                                 std::function<void()> fn) {
  auto timer = std::make_shared<AsioTimer>(impl_->io);
  timer->start(delay, std::move(fn));
  return timer;
}

void* Runtime::native() noexcept { return &impl_->io; }

Runtime* current_runtime() noexcept { return t_current; }

}  // namespace qv::http
