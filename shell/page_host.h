#pragma once
// The loopback HTTP host of the page and the core. It serves the built-in page files at its root, and
// the core under one path segment made at random for each run (BASE = "http://127.0.0.1:PORT/SEGMENT"):
//   POST BASE/core            a bare core request (JSON) -> 200 with the reply, or 400 with the error
//   POST BASE/bytes           raw bytes with the x-qv-* headers -> 200 with the raw reply, or the error
//   GET  BASE/events          server-sent events: the current snapshot first (as "state.changed"), then
//                             every event in publishing order, one JSON object per message
//   GET  BASE/interface.js    the page-side shell interface, bound to BASE
//   POST BASE/shell/close-ready   {"ready": boolean}
//   POST BASE/shell/finish-close  writes the state and ends the program
// Requests whose Host is not this address are refused (a name that merely resolves here cannot reach the
// core), as are requests that a page of another origin sends; no cross-origin headers are ever sent.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::core {
class Core;
struct CoreEvent;
}  // namespace qv::core

namespace qv::shell {

inline constexpr std::size_t kCoreBodyLimit = 64u * 1024 * 1024;
inline constexpr std::size_t kBytesBodyLimit = 256u * 1024 * 1024;

struct PageHostHooks {
  std::function<void(bool ready)> close_ready;
  // Writes the state; on success the program is to end (the host answers first, then calls `exit`).
  std::function<Result<void, CoreError>()> finish_close;
  std::function<void()> exit;
};

class PageHost {
 public:
  // Binds 127.0.0.1 on `port` (0: any free port). The error names the cause.
  static Result<std::unique_ptr<PageHost>, std::string> start(std::uint16_t port = 0, unsigned threads = 4);
  ~PageHost();

  // "http://127.0.0.1:PORT"
  const std::string& origin() const;
  // origin + "/" + the run's segment
  const std::string& base() const;
  // The address that shows the page in a browser: origin + "/?core=" + base.
  std::string page_url() const;

  // The core the routes use; before it is set, the core's routes answer 503.
  void set_core(core::Core* core);
  void set_hooks(PageHostHooks hooks);
  // Hands one event to every open event stream (the core's event sink calls this).
  void publish(const core::CoreEvent& event);
  // Ends the event streams and stops serving (requests in flight finish).
  void stop();

  struct Impl;

 private:
  explicit PageHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The page-side interface script, bound to `base`; `native` in the main window, whose shell commands go
// through the bridge below instead of HTTP.
std::string interface_script(const std::string& base, bool native = false);
// The main window's bridge, run in a script world of its own in the top document: it hands the page's
// shell commands to the program's message handler "qvShell".
std::string native_bridge_script();

}  // namespace qv::shell
