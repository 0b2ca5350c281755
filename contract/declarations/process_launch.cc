/*
 * Turns a process description into two digests by writing chosen members as JSON text and hashing
 * that text, and describes the same record for the codec.
 */
#include "contract/declarations/process_launch.h"

#include "contract/codec/describe.h"
#include "platform/digest/sha256.h"
#include "platform/json/writer.h"

namespace qv::decl {

namespace {

// The map iterates in name order, so equal environments give equal text however they were filled.
void write_env(json::Writer& w, const std::map<std::string, std::string>& env) {
  w.begin_object();
  for (const auto& [name, value] : env) w.key(name).string(value);
  w.end_object();
}

}  // namespace

// The text is the hash input: reordering or renaming a member here changes the digests, and those
// recorded earlier stop matching.
std::string process_spec_hash(const ProcessSpec& spec) {
  std::string text;
  json::Writer w(text);
  w.begin_object().key("args").begin_array();
  for (const auto& a : spec.args) w.string(a);
  w.end_array().key("command").string(spec.command).key("env");
  write_env(w, spec.env);
  w.key("name").string(spec.name).end_object();
  return digest::sha256_hex(text);
}

// Leaves out args and name, so specs that differ only in those share one hash.
std::string command_grant_hash(const ProcessSpec& spec) {
  std::string text;
  json::Writer w(text);
  w.begin_object().key("command").string(spec.command).key("env");
  write_env(w, spec.env);
  w.key("scope").string("command").end_object();
  return digest::sha256_hex(text);
}

const codec::TypeDesc& qv_describe(const ProcessSpec*) {
  // Empty args or env must still be sent, as [] or {}.
  const codec::FieldOpts required{.presence = codec::Presence::Required};
  static const codec::TypeDesc d = codec::Record<ProcessSpec>("ProcessSpec")
                                       .field<&ProcessSpec::name>("name", required)
                                       .field<&ProcessSpec::command>("command", required)
                                       .field<&ProcessSpec::args>("args", required)
                                       .field<&ProcessSpec::env>("env", required)
                                       .build();
  return d;
}

}  // namespace qv::decl
