#pragma once
// Reading and acting on a web page for agents, through a DevTools channel (devtools.h).
//
// A read turns the page's accessibility tree into a text view: interactive elements that can be hit in
// the viewport as numbered lines ("[3] button 보내기"), headings and visible text between them in
// document order, at most 16,383 bytes. Numbers follow the element (its backend node id) for as long as
// the document (origin and path) stays the same. Every successful read hands out a new view id
// "web-{view}-v{n}", n from one counter of the process; an act names the view id of the latest read and
// a number of it, is checked against a fresh read, acts, waits 30 ms and reads again.
//
// Elements inside a consent area ("data-qv-user-consent") are never acted on: the user answers those.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "contract/declarations/window_control_exchange.h"
#include "contract/error/core_error.h"
#include "core/web_control/devtools.h"
#include "platform/base/result.h"

namespace qv::web_control {

struct WebControlRef {
  std::uint32_t number = 0;
  std::string role;
  std::string name;
  std::string value;
  std::int64_t backend_node_id = 0;
  double x = 0, y = 0;  // where a click on it lands, CSS pixels of the viewport
  bool disabled = false;
  bool readonly = false;
};

// What the control remembers of one view between operations.
struct WebControlState {
  std::string doc_key;
  std::string view_id;
  std::map<std::int64_t, std::uint32_t> numbers;  // backend node id -> reference number
  std::uint32_t next_number = 0;                  // the last number handed out
  std::map<std::uint32_t, WebControlRef> refs;    // the elements of the last successful read
};

// Where the picture of a read comes from. `capture` gives none when the view gave no picture; the rest
// serve a view that is hidden: it is shown only while the screen is held still, then hidden again.
class ViewPictures {
 public:
  virtual ~ViewPictures() = default;
  virtual Result<std::optional<std::string>, std::string> capture() = 0;
  virtual std::optional<bool> visible() = 0;  // none: the question failed
  virtual Result<void, std::string> freeze() = 0;
  virtual Result<void, std::string> unfreeze() = 0;
  virtual Result<void, std::string> show() = 0;
  virtual Result<void, std::string> hide() = 0;
};

// One view being controlled: its channel, its identifier (the window's id), whether it is loading a
// page (none: not known, read as not loading), and its pictures (none: reads with an image fail).
struct WebView {
  DevTools& devtools;
  std::string view;
  std::function<bool()> loading;
  ViewPictures* pictures = nullptr;
};

// Runs a read or an act on the view with exclusive use of its state.
decl::WindowControlResult web_control_run(const WebView& view, WebControlState& state,
                                          const decl::WindowControlOperation& operation);

// The read alone (also made before and after each act).
Result<decl::WindowObservation, CoreError> read_accessibility_tree(const WebView& view, WebControlState& state,
                                                                   bool image);

// The image bytes of a read: captured, or, for a hidden view, captured while shown behind a held screen.
Result<std::string, CoreError> capture_read_image(ViewPictures& pictures, const std::string& view);

// A picture as a read delivers it: at most 1600 pixels on its larger side (Lanczos3), PNG in Base64,
// with its size in pixels.
struct ReadPicture {
  std::string png_base64;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Result<ReadPicture, std::string> fit_read_picture(std::string_view bytes);
// The size a picture of `width` x `height` shrinks to.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height);

// A key name as an act sends it: "Enter", "Control+Enter", "Shift+a", "+", ...
struct KeyChord {
  std::string key;
  std::string code;
  int virtual_key = 0;
  int modifiers = 0;  // Alt 1, Control 2, Meta 4, Shift 8
  std::string text;   // what keyDown types; empty for named keys and with Alt, Control or Meta
};
std::optional<KeyChord> parse_key_chord(std::string_view name);

// The text of an agent's value in a message: cut before its first "?" or "#".
std::string message_cut(std::string_view text);

// Views controlled independently, each with its own state held for a whole operation.
class WebControlStates {
 public:
  // Runs `body` with the view's state locked (created empty the first time).
  decl::WindowControlResult with_state(const std::string& view,
                                       const std::function<decl::WindowControlResult(WebControlState&)>& body);
  void forget(const std::string& view);

 private:
  struct Slot {
    std::mutex mu;
    WebControlState state;
  };
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Slot>> slots_;
};

}  // namespace qv::web_control
