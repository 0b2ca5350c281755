/*
 * Parses text with RapidJSON, either into a document dropped at once or into one kept behind a
 * pointer, so that queries and repeated writes all work on the same tree.
 */
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>

#include "bench/json/peers.h"

namespace qv::bench::peers {

std::size_t rapidjson_parse(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  if (d.HasParseError()) std::abort();
  // A top-level array or scalar gives 0, because MemberCount may be called only on an object.
  return static_cast<std::size_t>(d.IsObject() ? d.MemberCount() : 0);
}

struct RapidjsonDocument::Impl {
  rapidjson::Document d;
};

RapidjsonDocument::RapidjsonDocument(const std::string& text) : impl_(std::make_unique<Impl>()) {
  impl_->d.Parse(text.data(), text.size());
}
RapidjsonDocument::~RapidjsonDocument() = default;
bool RapidjsonDocument::is_object() const { return impl_->d.IsObject(); }
std::size_t RapidjsonDocument::members() const { return impl_->d.IsObject() ? impl_->d.MemberCount() : 0; }

std::size_t RapidjsonDocument::write() const {
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  impl_->d.Accept(w);
  return sb.GetSize();
}

}  // namespace qv::bench::peers
