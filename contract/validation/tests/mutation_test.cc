// Loading never stops the process, whatever a definition holds: every corpus definition is loaded again
// with each object member taken out and with each value replaced by values of other JSON types, and each
// load answers with the definition or one error record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "contract/validation/load.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpus_texts() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  fs::path dir = fs::path(src ? src : ".") / "contract/definition/tests/fixtures/corpus";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back(ss.str());
  }
  return out;
}

// Calls `visit` with every value of the tree (the root included), depth first.
void each_value(qv::json::Value& v, const std::function<void(qv::json::Value&)>& visit) {
  visit(v);
  if (v.is_array()) {
    for (qv::json::Value& e : v.items()) each_value(e, visit);
  } else if (v.is_object()) {
    for (auto& m : v.members()) each_value(m.value, visit);
  }
}

// The load answers with a definition or an error record that has an id and a message.
void expect_answer(const std::string& text, std::size_t& errors) {
  auto r = qv::validation::load_app_definition(text);
  if (!r) {
    ++errors;
    EXPECT_TRUE(r.error().id && !r.error().id->empty());
    EXPECT_FALSE(r.error().message.empty());
  }
}

TEST(ValidationMutations, EveryMutationGetsAnAnswer) {
  const qv::json::Value replacements[] = {qv::json::Value(), qv::json::Value(0), qv::json::Value(""),
                                          qv::json::Value::array(), qv::json::Value::object()};
  std::size_t loads = 0;
  std::size_t errors = 0;
  for (const std::string& text : corpus_texts()) {
    const qv::json::Value original = qv::json::parse(text).value();
    // Count the values once, then mutate a fresh copy for each (value, replacement) pair.
    std::size_t count = 0;
    {
      qv::json::Value copy = original;
      each_value(copy, [&](qv::json::Value&) { ++count; });
    }
    for (std::size_t target = 1; target < count; ++target) {
      for (const qv::json::Value& replacement : replacements) {
        qv::json::Value copy = original;
        std::size_t index = 0;
        each_value(copy, [&](qv::json::Value& v) {
          if (index++ == target) v = replacement;
        });
        expect_answer(qv::json::to_string(copy), errors);
        ++loads;
      }
    }
    // Each member of each object taken out.
    std::vector<std::pair<std::size_t, std::string>> members;
    {
      qv::json::Value copy = original;
      std::size_t index = 0;
      each_value(copy, [&](qv::json::Value& v) {
        std::size_t at = index++;
        if (v.is_object()) {
          for (const auto& m : v.members()) members.emplace_back(at, std::string(m.key()));
        }
      });
    }
    for (const auto& [at, key] : members) {
      qv::json::Value copy = original;
      std::size_t index = 0;
      each_value(copy, [&, at = at, key = key](qv::json::Value& v) {
        if (index++ == at) v.erase(key);
      });
      expect_answer(qv::json::to_string(copy), errors);
      ++loads;
    }
  }
  // Most mutations break the definition; a few leave it valid.
  EXPECT_GT(loads, 1000u);
  EXPECT_GT(errors, loads / 2);
}

}  // namespace
