/*
 * Builds argument vectors that start QV_CORE_BIN, with or without a --data-dir, moving the
 * caller's arguments in after the fixed ones and keeping their order.
 */
#include "platform/testing/line_program.h"

namespace qv::test_support {

std::vector<std::string> qv_core_arguments(std::vector<std::string> args) {
  std::vector<std::string> command{QV_CORE_BIN};
  for (auto& a : args) command.push_back(std::move(a));
  return command;
}

std::vector<std::string> qv_core_command(const std::filesystem::path& data_dir, std::vector<std::string> args) {
  std::vector<std::string> command{QV_CORE_BIN, "--data-dir", data_dir.string()};
  for (auto& a : args) command.push_back(std::move(a));
  return command;
}

}  // namespace qv::test_support
