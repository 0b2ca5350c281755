#pragma once
// The JSON heads at the front of four byte operations: "client.http_read" (the whole body),
// "client.http_request" (framed before the request's body), "connection.realtime.read" (the whole
// body) and "connection.realtime.send" (framed before the payload). Each head is one JSON document;
// members they do not declare are passed over, every declared member is required. Read with
// codec::from_text, which refuses anything but white space after the value.

#include <cstdint>
#include <map>
#include <string>

#include "contract/definition/enums.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::core {

// "client.http_read": a GET through one of the window's client permissions.
struct HttpReadHead {
  std::string permission;
  std::string path;
  std::map<std::string, json::Value> query;
};
const codec::TypeDesc& qv_describe(const HttpReadHead*);

// "client.http_request": any method, with headers; the request's body follows the head.
struct HttpRequestHead {
  std::string permission;
  def::HttpMethod method = def::HttpMethod::Get;
  std::string path;
  std::map<std::string, json::Value> query;
  std::map<std::string, std::string> headers;
};
const codec::TypeDesc& qv_describe(const HttpRequestHead*);

// "connection.realtime.read": the messages of a session after a sequence number.
struct RealtimeReadHead {
  std::string session;
  std::uint64_t after = 0;
};
const codec::TypeDesc& qv_describe(const RealtimeReadHead*);

// "connection.realtime.send": the kind of the payload that follows the head.
struct RealtimeSendHead {
  std::string session;
  std::string kind;
};
const codec::TypeDesc& qv_describe(const RealtimeSendHead*);

}  // namespace qv::core
