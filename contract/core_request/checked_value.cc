/*
 * Keeps a request's nested value as sent while a typed read of it, thrown away by the caller,
 * decides whether it is accepted.
 */
#include "contract/core_request/checked_value.h"

#include "contract/codec/codec.h"

namespace qv::core_request {

bool read_checked_value(codec::Source& src, json::Value& out, codec::ReadFn check, void* scratch) {
  codec::Content content;
  if (!src.buffer(content)) return false;
  auto checked = codec::read_content_with(content, check, scratch);
  if (!checked) return src.fail(checked.error().message);
  // Moved only after the check has passed, so a refused value leaves `out` as it was.
  out = std::move(content);
  return true;
}

}  // namespace qv::core_request
