/*
 * Turns the arguments of a call into a CoreRequest, and a CoreResponse into JSON text. Both call
 * readers find the value under the key, read it into the request and send each failure through one
 * wrapper, so the page gets the same form of message whichever step failed.
 */
#include "contract/core_request/core_request.h"

#include "contract/codec/codec.h"

namespace qv::core_request {

namespace {
std::string wrap(std::string_view command, std::string_view key, std::string_view text) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += text;
  return out;
}
}  // namespace

Result<CoreRequest, std::string> read_core_request(const json::Value& request) {
  CoreRequest r;
  auto read = codec::from_value(request, r);
  if (!read) return Err(read.error().message);
  return r;
}

Result<CoreRequest, std::string> read_core_request_call(const json::Value* args, std::string_view command,
                                                        std::string_view key) {
  // Tested before any lookup, as there is no JSON to search and the page needs a different message
  // from that of a missing key.
  if (args == nullptr) {
    return Err(wrap(command, key,
                    "command " + std::string(command) + " expected a value for key " + std::string(key) +
                        " but the IPC call used a bytes payload"));
  }
  // Arguments that are no object, such as an array, give the same missing-key failure as an object
  // without the key.
  const json::Value* request = args->is_object() ? args->find(key) : nullptr;
  if (request == nullptr) {
    return Err(wrap(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto r = read_core_request(*request);
  if (!r) return Err(wrap(command, key, r.error()));
  return std::move(*r);
}

Result<CoreRequest, std::string> read_core_request_text_call(const json::Value& args, std::string_view command,
                                                             std::string_view key) {
  const json::Value* request = args.is_object() ? args.find(key) : nullptr;
  if (request == nullptr) {
    return Err(wrap(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  CoreRequest r;
  // Repeated members can be refused here only if the parse kept them; with arguments parsed so
  // that one value wins, there is no duplicate left to see.
  if (auto read = codec::read_content_with(*request, &codec::read_thunk<CoreRequest>, &r); !read) {
    return Err(wrap(command, key, read.error().message));
  }
  return r;
}

RequestMetadata request_metadata(const CoreRequest& r) {
  RequestMetadata m;
  m.op = std::string(core_op_name(r.op()));
  // A null pointer leaves `window_id` without a value, which differs from a given but empty
  // string.
  if (const std::string* w = request_window_id(r)) m.window_id = *w;
  return m;
}

std::string write_core_response(const CoreResponse& r) {
  std::string out;
  out.reserve(128);
  codec::append_text(out, r);
  return out;
}

std::string_view response_op_name(const CoreResponse& r) {
  // The null pointer only selects the overload by its type. The reply's index is used as a
  // position in `variants`, so the description must list its variants in index order.
  return qv_describe(static_cast<const CoreResponse*>(nullptr)).variants[r.index()].name;
}

}  // namespace qv::core_request
