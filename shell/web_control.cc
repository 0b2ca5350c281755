#include "shell/web_control.h"

#include <chrono>
#include <memory>

#include "core/web_control/script_channel.h"
#include "core/web_control/web_control.h"
#include "shell/web_host.h"

namespace qv::shell {

namespace {

struct ControlMemory : WebControlMemory {
  web_control::WebControlState state;
  web_control::ScriptNodeIds node_ids;
};

// The pictures of a hosted view. A hidden view is shown for its picture behind the held window.
class HostedPictures : public web_control::ViewPictures {
 public:
  explicit HostedPictures(HostedWebView& view) : view_(view) {}
  Result<std::optional<std::string>, std::string> capture() override { return view_.capture_png(); }
  std::optional<bool> visible() override { return view_.shown(); }
  Result<void, std::string> freeze() override { return view_.freeze_window(); }
  Result<void, std::string> unfreeze() override { return view_.unfreeze_window(); }
  Result<void, std::string> show() override { return view_.show_apart(); }
  Result<void, std::string> hide() override { return view_.hide_apart(); }

 private:
  HostedWebView& view_;
};

}  // namespace

void install_web_control() {
  set_web_control_runner([](HostedWebView& view, std::unique_ptr<WebControlMemory>& memory,
                            const decl::WindowControlOperation& operation) -> Result<decl::WindowControlResult, CoreError> {
    if (!memory) memory = std::make_unique<ControlMemory>();
    auto& kept = static_cast<ControlMemory&>(*memory);
    auto& state = kept.state;
    web_control::ScriptDevTools scripts(
        [&view](const std::string& script) { return view.evaluate(script, std::chrono::seconds(5)); }, &kept.node_ids);
    HostedPictures pictures(view);
    web_control::WebView target{scripts, view.window_id(), [&view] { return view.page().loading; }, &pictures};
    return web_control::web_control_run(target, state, operation);
  });
}

}  // namespace qv::shell
