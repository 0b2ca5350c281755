#pragma once
// A child process as an app's client describes it, and the two keys under which the user's consent
// to start it is recorded: one per exact description, one per program and environment.

#include <map>
#include <string>
#include <vector>

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::decl {

struct ProcessSpec {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // name order
  bool operator==(const ProcessSpec&) const = default;
};

// SHA-256, in 64 lower-case hex digits, of {"args":[...],"command":...,"env":{...},"name":...}.
std::string process_spec_hash(const ProcessSpec& spec);

// SHA-256, in 64 lower-case hex digits, of {"command":...,"env":{...},"scope":"command"}.
std::string command_grant_hash(const ProcessSpec& spec);

const codec::TypeDesc& qv_describe(const ProcessSpec*);

}  // namespace qv::decl
