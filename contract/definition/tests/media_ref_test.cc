// Media references as the shell reads them from a request: the four forms tried in order, each
// accepting only its own member names, one message when none fits.
#include <gtest/gtest.h>

#include <string>

#include "contract/definition/media_ref.h"
#include "contract/definition/tests/block_test_helpers.h"

namespace qv::def {
namespace {

using testing::From;
using testing::read_from;

TEST(MediaRefReading, FormsByMemberNames) {
  struct Case {
    const char* text;
    int form;  // index of the form read, -1: no form fits
  };
  const Case cases[] = {
      {R"({"permission":"p","path":"a.png"})", 0},
      {R"({"permission":"p","path":"a.png","query":{"w":"1"},"crop":{"x":0,"y":0,"w":1,"h":1}})", 0},
      {R"({"asset":"logo","version":2})", 1},
      {R"({"blob":"b1","crop":{"x":0,"y":0,"w":0.5,"h":0.5}})", 2},
      {R"({"app_icon":"notes","app_version":3})", 3},
      {R"({"permission":"p","path":"a.png","asset":"logo"})", -1},  // a member of another form
      {R"("a.png")", -1},
      {"7", -1},
  };
  for (From from : {From::Value, From::Text, From::Content}) {
    for (const auto& c : cases) {
      MediaRef m;
      auto err = read_from(from, c.text, m);
      if (c.form < 0) {
        ASSERT_TRUE(err.has_value()) << c.text;
        EXPECT_EQ(err->rfind("data did not match any variant of untagged enum MediaRef", 0), 0u) << c.text << ": " << *err;
      } else {
        ASSERT_FALSE(err.has_value()) << c.text << ": " << *err;
        EXPECT_EQ(static_cast<int>(m.index()), c.form) << c.text;
      }
    }
  }
}

}  // namespace
}  // namespace qv::def
