/*
 * Parses one stored text again and again with a single simdjson parser, which reuses its buffers;
 * the copy is padded because simdjson may read past the text's end.
 */
#include <simdjson.h>

#include <cstdlib>

#include "bench/json/peers.h"

namespace qv::bench::peers {

struct SimdjsonParser::Impl {
  simdjson::dom::parser parser;
  simdjson::padded_string padded;
};

SimdjsonParser::SimdjsonParser(const std::string& text) : impl_(std::make_unique<Impl>()) {
  impl_->padded = simdjson::padded_string(text);
}
SimdjsonParser::~SimdjsonParser() = default;

std::size_t SimdjsonParser::parse() {
  simdjson::dom::element e;
  if (impl_->parser.parse(impl_->padded).get(e)) std::abort();
  return static_cast<std::size_t>(e.is_object());
}

}  // namespace qv::bench::peers
