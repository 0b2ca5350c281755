// qv-validate [--read-only] FILE
//
// Runs the whole upload check of an app definition text against this shell's supported record
// (reading, the checks that stop at the first problem, the semantic check and the edition gates).
// With --read-only, only the reading steps run (text -> JSON value -> typed read -> input block
// rules). On failure prints the error record as compact JSON and exits 1; on success prints the
// definition written back as compact JSON and exits 0. A file that cannot be read, or a wrong command
// line, is reported on standard error with exit status 2.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "contract/definition/definition_parse.h"
#include "contract/validation/load.h"

int main(int argc, char** argv) {
  bool read_only = argc == 3 && std::string_view(argv[1]) == "--read-only";
  if (!(argc == 2 || read_only) || (argc == 2 && std::string_view(argv[1]) == "--read-only")) {
    std::cerr << "usage: qv-validate [--read-only] FILE\n";
    return 2;
  }
  const char* file = argv[argc - 1];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "qv-validate: cannot open " << file << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    std::cerr << "qv-validate: cannot read " << file << "\n";
    return 2;
  }
  if (read_only) {
    qv::def::DefinitionResult result = qv::def::parse_app_definition(buffer.str());
    if (!result) {
      std::cout << qv::core_error_to_json(result.error()) << "\n";
      return 1;
    }
    std::cout << qv::codec::to_text(*result) << "\n";
    return 0;
  }
  auto result = qv::validation::load_app_definition(buffer.str());
  if (!result) {
    std::cout << qv::core_error_to_json(result.error()) << "\n";
    return 1;
  }
  std::cout << qv::codec::to_text(*result) << "\n";
  return 0;
}
