#pragma once
// Core requests as the `core` command carries them, their metadata and the reply text.
//
// The operations, their fields and their replies are one table (operations.tsv, replies.tsv), from
// which operations_gen.h is generated: the CoreOp enumeration, the op-name matcher, the request and
// reply variants and their codec descriptions.

#include <optional>
#include <string>
#include <string_view>

#include "contract/core_request/operations_gen.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core_request {

// Reads the `core` command's request from the call's arguments (`args` null: the call carried a
// bytes payload). A failure is the final text handed back to the page:
// "invalid args `request` for command `core`: missing field `op`".
Result<CoreRequest, std::string> read_core_request_call(const json::Value* args,
                                                        std::string_view command = "core",
                                                        std::string_view key = "request");
// Reads a request value itself; the failure is the reader's text, unwrapped.
Result<CoreRequest, std::string> read_core_request(const json::Value& request);

// The same for arguments read from a request's text with every repeated member kept
// (json::parse(text, json::Duplicates::KeepAll)): a field given twice is refused
// ("invalid args `request` for command `core`: duplicate field `kind`") instead of the last one winning.
Result<CoreRequest, std::string> read_core_request_text_call(const json::Value& args,
                                                             std::string_view command = "core",
                                                             std::string_view key = "request");

// What the core's request entry needs of a request before running it.
struct RequestMetadata {
  std::string op;
  std::optional<std::string> window_id;  // the request's own top-level `window_id`, when given
  friend bool operator==(const RequestMetadata&, const RequestMetadata&) = default;
};
RequestMetadata request_metadata(const CoreRequest& r);

// The reply as compact JSON text: "op" first, then the reply's fields in table order.
std::string write_core_response(const CoreResponse& r);
// The op of a reply.
std::string_view response_op_name(const CoreResponse& r);

}  // namespace qv::core_request
