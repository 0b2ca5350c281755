#pragma once
// Typed reading and writing of described types (see describe.h for describing a type).
//
//   auto w = qv::codec::from_text<WindowSize>(R"({"width":800,"height":600})");
//   if (!w) use(w.error().text());                       // Result<WindowSize, ReadError>
//   std::string json = qv::codec::to_text(*w);           // {"width":800,"height":600}
//
// Readers: from_value (a parsed json::Value; no positions, keys unique), from_text (JSON text read
// in document order: positions, duplicate fields, nesting limit 128, trailing characters), and
// from_content (buffered content, owned or borrowed). All give the same record or the texts that
// the source calls for. Each comes in two forms: from_x<T>(input) gives the record, and
// from_x(input, out) reads into `out`, which is reset first; on failure `out` may hold a partly read
// value: discard it.

#include <string>
#include <string_view>

#include "contract/codec/describe.h"
#include "platform/base/result.h"

namespace qv::codec {

using ReadResult = Result<void, ReadError>;

ReadResult read_value_with(const json::Value& v, ReadFn fn, void* out);
ReadResult read_text_with(std::string_view text, ReadFn fn, void* out);
ReadResult read_content_with(const Content& c, ReadFn fn, void* out);
ReadResult read_content_owned_with(Content&& c, ReadFn fn, void* out);
void write_text_with(std::string& out, bool pretty, WriteFn fn, const void* v);
void write_value_with(json::Value& out, WriteFn fn, const void* v);

template <class T>
ReadResult from_value(const json::Value& v, T& out) {
  out = T{};  // defaulted fields keep their initial values
  return read_value_with(v, &read_thunk<T>, &out);
}
template <class T>
ReadResult from_text(std::string_view text, T& out) {
  out = T{};  // defaulted fields keep their initial values
  return read_text_with(text, &read_thunk<T>, &out);
}
template <class T>
ReadResult from_content(const Content& c, T& out) {
  out = T{};  // defaulted fields keep their initial values
  return read_content_with(c, &read_thunk<T>, &out);
}
template <class T>
ReadResult from_content(Content&& c, T& out) {
  out = T{};  // defaulted fields keep their initial values
  return read_content_owned_with(std::move(c), &read_thunk<T>, &out);
}

template <class T>
Result<T, ReadError> from_value(const json::Value& v) {
  T out{};
  QV_TRY(read_value_with(v, &read_thunk<T>, &out));
  return out;
}
template <class T>
Result<T, ReadError> from_text(std::string_view text) {
  T out{};
  QV_TRY(read_text_with(text, &read_thunk<T>, &out));
  return out;
}
template <class T>
Result<T, ReadError> from_content(const Content& c) {
  T out{};
  QV_TRY(read_content_with(c, &read_thunk<T>, &out));
  return out;
}
template <class T>
Result<T, ReadError> from_content(Content&& c) {
  T out{};
  QV_TRY(read_content_owned_with(std::move(c), &read_thunk<T>, &out));
  return out;
}

// A form-encoded query string ("a=1&b=x+y"; "+" and %XX decoded, invalid UTF-8 replaced) read into
// a record: names are matched like keys (a repeated declared name is a duplicate field), values are
// texts; booleans take exactly "true" or "false", numbers their decimal text. Failures carry the
// parameter's name as their path and no position.
ReadResult read_query_with(std::string_view query, ReadFn fn, void* out);
template <class T>
ReadResult from_query(std::string_view query, T& out) {
  out = T{};
  return read_query_with(query, &read_thunk<T>, &out);
}
template <class T>
Result<T, ReadError> from_query(std::string_view query) {
  T out{};
  QV_TRY(read_query_with(query, &read_thunk<T>, &out));
  return out;
}

// Quiet tries on buffered content read in place (no message is built on failure): true when `c`
// reads as a T.
bool try_read_content_with(const Content& c, ReadFn fn, void* out);
template <class T>
bool try_from_content(const Content& c, T& out) {
  out = T{};
  return try_read_content_with(c, &read_thunk<T>, &out);
}

// Writers: compact (no blanks) or pretty (two-space indent); key order and omission as described.
template <class T>
void append_text(std::string& out, const T& v, bool pretty = false) {
  write_text_with(out, pretty, &write_thunk<T>, &v);
}
template <class T>
std::string to_text(const T& v, bool pretty = false) {
  std::string s;
  append_text(s, v, pretty);
  return s;
}
// Compact text written straight into a stream, in chunks of about 8 KiB. The sink returns false
// when it fails; its error (or "failed to write whole buffer" when it gives none) ends the write.
using SinkFn = bool (*)(void* ctx, std::string_view chunk, std::string& error);
Result<void, std::string> write_stream_with(WriteFn fn, const void* v, SinkFn sink, void* ctx);
template <class T, class F>  // F: bool(std::string_view chunk, std::string& error)
Result<void, std::string> to_stream(const T& v, F& sink) {
  return write_stream_with(
      &write_thunk<T>, &v,
      [](void* ctx, std::string_view chunk, std::string& err) { return (*static_cast<F*>(ctx))(chunk, err); }, &sink);
}

template <class T>
void to_value(const T& v, json::Value& out) {
  write_value_with(out, &write_thunk<T>, &v);
}

// Reads JSON text into buffered content (repeated keys kept), with the text reader's checks.
Result<Content, ReadError> content_from_text(std::string_view text);
// Buffered content from a parsed value.
Content content_from_value(const json::Value& v);

}  // namespace qv::codec
