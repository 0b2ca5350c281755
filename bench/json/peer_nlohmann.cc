/*
 * Times nlohmann::json two ways: a throwaway parse, and a tree kept so that its serializer can run
 * repeatedly. Malformed text makes json::parse throw instead of aborting.
 */
#include <nlohmann/json.hpp>

#include "bench/json/peers.h"

namespace qv::bench::peers {

std::size_t nlohmann_parse(const std::string& text) { return nlohmann::json::parse(text).size(); }

struct NlohmannDocument::Impl {
  nlohmann::json j;
};

NlohmannDocument::NlohmannDocument(const std::string& text) : impl_(new Impl{nlohmann::json::parse(text)}) {}
NlohmannDocument::~NlohmannDocument() = default;
std::size_t NlohmannDocument::size() const { return impl_->j.size(); }
std::size_t NlohmannDocument::dump() const { return impl_->j.dump().size(); }

}  // namespace qv::bench::peers
