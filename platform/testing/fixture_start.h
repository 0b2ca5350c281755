#pragma once
// How a test treats a helper fixture (a local server run by python3, certificates made by openssl)
// that did not start. A program the fixture needs that is not installed makes the test skipped; with
// the programs there, a fixture that does not start is a failure, and so is a run without
// QV_SOURCE_DIR (CTest sets it; the fixtures' scripts are found through it). Header only.
//
//   if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qv::test_support {

// The source tree that CTest names in QV_SOURCE_DIR; empty when it is not set.
inline std::string source_dir() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  return src ? src : "";
}

// The path of `file` inside the source tree, or an empty text without QV_SOURCE_DIR.
inline std::string source_path(std::string_view file) {
  std::string root = source_dir();
  return root.empty() ? std::string() : root + "/" + std::string(file);
}

// Whether `program` is a file that can be run, named with a slash or found on the PATH.
inline bool on_path(std::string_view program) {
  if (program.find('/') != std::string_view::npos) return access(std::string(program).c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::size_t end = dirs.find(':');
    std::string dir(dirs.substr(0, end));
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/" + std::string(program);
    struct stat info {};
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0) return true;
    if (end == std::string_view::npos) return false;
    dirs.remove_prefix(end + 1);
  }
}

// The first of `programs` that is not on the PATH, or an empty text.
inline std::string missing_program(std::initializer_list<std::string_view> programs) {
  for (std::string_view p : programs)
    if (!on_path(p)) return std::string(p);
  return "";
}

}  // namespace qv::test_support

// Ends the current test function (a test body or SetUp): skipped when one of `programs` is missing,
// otherwise failed, naming QV_SOURCE_DIR when it is not set.
#define QV_FIXTURE_NOT_STARTED(what, ...)                                                                      \
  do {                                                                                                          \
    if (const std::string qv_missing_ = ::qv::test_support::missing_program(__VA_ARGS__); !qv_missing_.empty()) \
      GTEST_SKIP() << "could not start " << (what) << ": " << qv_missing_ << " is not installed";             \
    if (::qv::test_support::source_dir().empty())                                                               \
      FAIL() << "could not start " << (what) << ": QV_SOURCE_DIR is not set (run the test through CTest)";     \
    FAIL() << "could not start " << (what) << " although its programs are installed";                         \
  } while (false)
