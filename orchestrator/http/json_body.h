#pragma once
// How route bodies take a JSON request record and give a JSON reply record: the one generic reader and
// writer over the record's description. Refusals are the fixed plain-text replies: 415 for another content
// type (nothing read), 413 / 400 when the body cannot be collected, 400 for malformed JSON (also an empty
// body, trailing characters, or arrays and objects nested 128 deep), 422 for JSON that does not fit the
// record (the text names the member).

#include <string_view>

#include "contract/codec/codec.h"
#include "platform/base/result.h"
#include "platform/http/json_body.h"
#include "platform/http/message.h"
#include "platform/http/task.h"

namespace qv::orch {

inline constexpr unsigned kJsonBodyDepthLimit = 127;

// The refusal of a reader's failure: 422 for a data fault, 400 for any other.
http::Response json_body_refusal(const codec::ReadError& error);

// A syntax failure when arrays and objects nest deeper than `kJsonBodyDepthLimit` anywhere in the text
// (skipped members included); the text's own syntax is left to the reader.
Result<void, codec::ReadError> check_json_depth(std::string_view text);

// A data fault when the value of `text` is an array: for the bodies that are read as objects only,
// where the record's positional form is refused ("invalid type: sequence, expected struct T").
Result<void, codec::ReadError> check_not_positional(std::string_view text, std::string_view expecting);

template <class T>
Result<void, codec::ReadError> check_not_positional(std::string_view text) {
  return check_not_positional(text, codec::desc_of<T>()->expecting);
}

template <class T>
http::Task<Result<T, http::Response>> read_json_body(http::Request& req) {
  auto text = co_await http::json_body_text(req);
  if (!text) co_return Err(std::move(text).error());
  if (auto depth = check_json_depth(*text); !depth) co_return Err(json_body_refusal(depth.error()));
  auto record = codec::from_text<T>(*text);
  if (!record) co_return Err(json_body_refusal(record.error()));
  co_return std::move(*record);
}

// The same for a record that the route takes as a JSON object only: an array is refused (422) before
// the record's reader would take it in its positional form.
template <class T>
http::Task<Result<T, http::Response>> read_json_object_body(http::Request& req) {
  auto text = co_await http::json_body_text(req);
  if (!text) co_return Err(std::move(text).error());
  if (auto depth = check_json_depth(*text); !depth) co_return Err(json_body_refusal(depth.error()));
  if (auto form = check_not_positional<T>(*text); !form) co_return Err(json_body_refusal(form.error()));
  auto record = codec::from_text<T>(*text);
  if (!record) co_return Err(json_body_refusal(record.error()));
  co_return std::move(*record);
}

// 200 with the record as compact JSON ("application/json").
template <class T>
http::Response write_json_reply(const T& record) {
  return http::Response::json(200, codec::to_text(record));
}

}  // namespace qv::orch
