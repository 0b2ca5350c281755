#pragma once
// Whether a process still runs, read from /proc (a zombie waiting for its reaper counts as ended).
// Header only.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace qv::test_support {

inline bool process_alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  auto paren = line.rfind(')');
  char state = line.size() > paren + 2 ? line[paren + 2] : 'X';
  return state != 'Z' && state != 'X';
}

}  // namespace qv::test_support
