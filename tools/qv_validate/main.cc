// qv-validate FILE
//
// Reads FILE as an app definition text the way an upload does (text -> JSON value -> typed read ->
// input block rules). On failure prints the error record as compact JSON and exits 1; on success
// prints the definition written back as compact JSON and exits 0. A file that cannot be read, or a
// wrong command line, is reported on standard error with exit status 2.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/definition_parse.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qv-validate FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "qv-validate: cannot open " << argv[1] << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    std::cerr << "qv-validate: cannot read " << argv[1] << "\n";
    return 2;
  }
  qv::def::DefinitionResult result = qv::def::parse_app_definition(buffer.str());
  if (!result) {
    std::cout << qv::core_error_to_json(result.error()) << "\n";
    return 1;
  }
  std::cout << qv::codec::to_text(*result) << "\n";
  return 0;
}
