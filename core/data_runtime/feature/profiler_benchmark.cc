/*
 * Measures one fixed scenario on a second core that borrows the running core's host and registry
 * handles but keeps its data in a folder of its own. The generated definition goes in as that
 * core's initial app; drive() then sends a chain of requests through send(), and the replies
 * supply the desktop and window ids that later requests need. The first failure ends the chain,
 * yet the second core is still shut down and the folder's removal still attempted before the error
 * is returned. Samples reach the running profiler only when the whole chain succeeded.
 */
#include "core/data_runtime/feature/profiler_benchmark.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "contract/core_request/core_request.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/data.h"
#include "contract/error/source_error.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/entry/dispatch.h"
#include "platform/text/uuid.h"
#include "core/entry/startup.h"
#include "platform/json/writer.h"

namespace qv::runtime {

namespace fs = std::filesystem;
namespace cr = core_request;
using json::Value;

namespace {

// Builds one step per member, all with the same expression. The definition below does not pass
// active_tab itself, so no step changes the input of the next: with active_tab at 19, a, b, c and
// d each become 20.
Value set_state_actions(const std::vector<std::string>& members) {
  Value out = Value::array();
  for (const auto& m : members)
    out.push_back(Value::object({{"set_state", Value(m)},
                                 {"value", Value::object({{"expr", Value("$state.active_tab + 1")}})}}));
  return out;
}

// Wraps the request in an argument object and lets the contract's reader check it first, so a
// malformed one returns as InvalidRequest with the reader's text and is not dispatched.
Result<cr::CoreResponse, CoreError> send(core::Core& core, Value request) {
  auto args = Value::object({{"request", std::move(request)}});
  auto read = cr::read_core_request_call(&args);
  if (!read) return Err(core_error_new("DATA_PROFILER_REQUEST_INVALID", ErrorCode::InvalidRequest, read.error()));
  return core::run_core_request(core, std::move(*read));
}

// Descriptors held from before the temporary folder is made until just before it is removed: its removal
// opens one folder per level, and a process that ran out of descriptors meanwhile (the second core may
// take the last ones) could not remove it otherwise.
class DescriptorReserve {
 public:
  static constexpr int kCount = 8;
  // The system's error number when that many cannot be had now.
  int take() {
    for (int& fd : fds_) {
      fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        // Saved before release(), whose close calls may overwrite errno. A partial reserve is
        // given back at once: if the fifth open fails, the four already held are closed.
        const int error = errno;
        release();
        return error;
      }
    }
    return 0;
  }
  void release() {
    for (int& fd : fds_) {
      if (fd >= 0) ::close(fd);
      // Back to -1, so that the destructor closes nothing twice after an explicit release.
      fd = -1;
    }
  }
  ~DescriptorReserve() { release(); }

 private:
  // Needs one -1 per slot, kCount in all: a slot left out of the list would start as 0, and
  // release() would then close descriptor 0.
  int fds_[kCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// A second core that stops for want of a thread names no error of its own: the benchmark's caller gets
// the interrupted task's error, with the reason as its detail.
CoreError start_error(CoreError e) {
  if (e.id) return e;
  std::vector<std::string> details{e.message};
  details.insert(details.end(), e.details.begin(), e.details.end());
  return core_error_with_details(err_shell_ipc_core_task_interrupted(), std::move(details));
}

// Steps 5 to 10 on the second core.
Result<void, CoreError> drive(core::Core& second, core::Core& running) {
  QV_TRY_ASSIGN(auto got, send(second, Value::object({{"op", Value("state.get")}})));
  const auto* state = got.get_if<cr::reply::StateGet>();
  if (!state) return Err(err_data_profiler_state_reply_invalid());
  const auto& desktops = state->snapshot.shared.desktops;
  if (desktops.empty()) return Err(err_data_profiler_desktop_not_found());
  const std::string desktop = desktops.front().id;

  QV_TRY_ASSIGN(auto opened, send(second, Value::object({{"op", Value("window.open")},
                                                          {"desktop_id", Value(desktop)},
                                                          {"app_id", Value("profiler-benchmark")}})));
  const auto* window = opened.get_if<cr::reply::WindowOpen>();
  if (!window) return Err(err_data_profiler_window_reply_invalid());
  const std::string window_id = window->window.id;
  // The window's full state is copied, so each set_state below sends a complete object in which
  // only active_tab is replaced.
  Value window_state = Value::object();
  for (const auto& [key, value] : window->window.state) window_state.set(key, value);

  QV_TRY(send(second, Value::object({{"op", Value("data.attach")}, {"window_id", Value(window_id)},
                                     {"dormant", Value::array()}})));
  for (int i = 0; i < 20; ++i) {
    window_state.set("active_tab", Value(static_cast<std::int64_t>(i)));
    QV_TRY(send(second, Value::object({{"op", Value("window.set_state")}, {"window_id", Value(window_id)},
                                       {"state", window_state}})));
  }
  // Child 24 is the button, since the texts take indexes 0 to 23. The loop left active_tab at 19,
  // so the click computes 20. Changing the number of texts means changing this pointer.
  QV_TRY(send(second, Value::object({{"op", Value("data.act")}, {"window_id", Value(window_id)},
                                     {"pointer", Value("/ui/children/24/on_click")}})));
  // Flushed before the merge, so anything the second profiler records meanwhile is still carried
  // over.
  QV_TRY(second.flush_state_now());
  running.profiler().merge_from(second.profiler());
  return Ok();
}

}  // namespace

Value profiler_benchmark_definition() {
  Value children = Value::array();
  const char* rest[] = {"$state.extra", "$state.a + $state.b", "$state.c + $state.d"};
  for (int k = 0; k < 24; ++k) {
    // Texts 0 and 1 follow active_tab; the other 22 cycle through `rest`: k=2 gives extra, k=3 a +
    // b, k=4 c + d, k=5 extra again. A tab change thus concerns 2 texts, the click 14, and the 8
    // bound to extra keep their value.
    const char* expr = k < 2 ? "$state.active_tab" : rest[(k - 2) % 3];
    children.push_back(Value::object({{"type", Value("text")}, {"value", Value::object({{"expr", Value(expr)}})}}));
  }
  children.push_back(Value::object({{"type", Value("button")},
                                    {"label", Value("실행")},
                                    {"on_click", set_state_actions({"a", "b", "c", "d"})}}));
  return Value::object(
      {{"id", Value("profiler-benchmark")},
       {"name", Value("벤치마크")},
       {"requires", Value::object({{"blocks", Value(static_cast<std::int64_t>(4))}, {"modules", Value::object()}})},
       {"state", Value::object({{"active_tab", Value(static_cast<std::int64_t>(0))},
                                {"extra", Value(static_cast<std::int64_t>(1))},
                                {"a", Value(static_cast<std::int64_t>(0))},
                                {"b", Value(static_cast<std::int64_t>(0))},
                                {"c", Value(static_cast<std::int64_t>(0))},
                                {"d", Value(static_cast<std::int64_t>(0))}})},
       {"ui", Value::object({{"type", Value("stack")}, {"direction", Value("column")}, {"children", std::move(children)}})}});
}

Result<void, CoreError> run_profiler_benchmark(core::Core& running) {
  const auto started = std::chrono::steady_clock::now();
  const std::string definition = json::to_string(profiler_benchmark_definition());
  std::error_code ec;
  DescriptorReserve reserve;
  // A failed reserve shares the error path of the folder steps: with `ec` set, the path stays
  // empty and nothing is created.
  if (const int error = reserve.take()) ec = std::error_code(error, std::generic_category());
  const fs::path folder = ec ? fs::path() : fs::temp_directory_path(ec) / ("quorvellanta-benchmark-" + text::uuid_v4());
  if (!ec) fs::create_directories(folder, ec);
  if (ec) {
    const IoError io = IoError::from_errno(ec.value());
    return Err(core_error_with_details(profiler_temp_dir_error(io), {io_error_text(io)}));
  }

  // Kept instead of returned at once, so that the clean-up below also runs after a failure. The
  // inner block ends the second core's life before its folder is removed.
  Result<void, CoreError> outcome = Ok();
  {
    core::CoreStartConfig config;
    config.data_dir = folder;
    config.initial_apps = {definition};
    config.device_name = "벤치마크";
    auto second = core::core_start(std::move(config), running.host_handle());
    if (!second) {
      outcome = Err(start_error(std::move(second.error())));
    } else {
      (*second)->set_registry(running.registry_handle());
      auto feature = attach_data_runtime(**second);
      outcome = drive(**second, running);
      (*second)->shut_down();
      feature.reset();
    }
  }
  reserve.release();
  fs::remove_all(folder, ec);
  // A folder that cannot be removed is only reported; the outcome stays as it was.
  if (ec) std::cerr << "측정 임시 폴더 정리 실패: " << ec.message() << '\n';
  // Returns a failure only now, after the clean-up, so a failed run records no benchmark span. The
  // elapsed time covers start, scenario, shutdown and folder removal.
  QV_TRY(std::move(outcome));
  const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  running.profiler().record_sample("command", "benchmark", "profiler", "프로파일러", elapsed, 0, 0, "측정 완료");
  return Ok();
}

}  // namespace qv::runtime
