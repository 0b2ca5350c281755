/*
 * Converts window records to and from their stored text through the shared codec, handing a read
 * failure back as text for the caller to wrap.
 */
#include "orchestrator/apps/app_window.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/declarations/store.h"

namespace qv::apps {
Result<AppWindow, std::string> read_app_window(std::string_view text) {
  auto read = codec::from_text<AppWindow>(text);
  if (!read) return Err(read.error().text());
  return std::move(read).value();
}

std::string write_app_window(const AppWindow& window) { return codec::to_text(window); }

}  // namespace qv::apps
