#pragma once
// How a test treats a helper fixture (a local server run by python3, certificates made by openssl)
// that did not start. A program the fixture needs that is not installed makes the test skipped; with
// the programs there, a fixture that does not start is a failure, and so is a run without
// QV_SOURCE_DIR (CTest sets it; the fixtures' scripts are found through it). Header only.
//
//   if (!store.running()) QV_FIXTURE_NOT_STARTED("the local store", {"python3"});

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

// The first of `programs` that is not on the PATH, or an empty text.
inline std::string missing_program(std::initializer_list<std::string_view> programs) {
  for (std::string_view p : programs) {
    const std::string check = "command -v " + std::string(p) + " >/dev/null 2>&1";
    if (std::system(check.c_str()) != 0) return std::string(p);
  }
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
