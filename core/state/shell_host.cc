#include "core/state/shell_host.h"

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"

namespace qv::core {

json::Value web_page_state_value(const WebPageState& page) {
  json::Value v;
  codec::to_value(page, v);
  return v;
}

// A web host that holds no views of its own (one that only takes pictures) answers as a host
// without the view would.
Result<decl::WindowControlResult, CoreError> WebHost::control(const std::string& window_id,
                                                              const decl::WindowControlOperation&) {
  return Err(err_web_control_platform_unsupported(window_id));
}
Result<WebPageState, CoreError> WebHost::attach(const std::string& window_id, const std::string&) {
  return Err(err_web_request_host_unavailable(window_id));
}
Result<void, CoreError> WebHost::place(const std::string& window_id, const std::optional<layout::Rect>&) {
  return Err(err_web_host_view_not_found(window_id));
}
Result<void, CoreError> WebHost::navigate(const std::string& window_id, const std::string&) {
  return Err(err_web_host_view_not_found(window_id));
}
Result<void, CoreError> WebHost::history(const std::string& window_id, core_request::WebHistoryAction) {
  return Err(err_web_host_view_not_found(window_id));
}
Result<void, CoreError> WebHost::detach(const std::string&) { return Ok(); }

}  // namespace qv::core
