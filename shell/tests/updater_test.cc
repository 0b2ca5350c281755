#include "shell/updater.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(UpdaterEndpoints, PlaceholdersAlsoPercentEncoded) {
  UpdaterSettings s;
  s.current_version = "0.6.132";
  s.bundle_type = "deb";
  EXPECT_EQ(expand_endpoint("https://h/u?p={{target}}&a={{arch}}&b={{bundle_type}}&v={{current_version}}", s),
            "https://h/u?p=linux&a=x86_64&b=deb&v=0.6.132");
  EXPECT_EQ(expand_endpoint("https://h/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D", s), "https://h/linux/0.6.132");
}

}  // namespace
}  // namespace qv::shell
