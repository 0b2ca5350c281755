/*
 * Checks that a given device name beats the environment, and that otherwise COMPUTERNAME is tried
 * before HOSTNAME, with surrounding blanks trimmed.
 */
#include "shell/device_name.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv::shell {
namespace {

// The environment's candidates in order; a blank one is passed over.
TEST(DeviceName, FirstUsableEnvironmentValue) {
  struct Case {
    const char* computername;
    const char* hostname;
    const char* result;
  };
  const Case cases[] = {
      {"  ", "pc-7", "pc-7"},
      {" desk ", "pc-7", "desk"},
      {nullptr, " pc-8 ", "pc-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // The variable outlives a row, so without unsetting it the "desk" of the row before would hide
    // pc-8.
    if (c.computername) setenv("COMPUTERNAME", c.computername, 1);
    else unsetenv("COMPUTERNAME");
    setenv("HOSTNAME", c.hostname, 1);
    EXPECT_EQ(device_name(""), c.result);
    EXPECT_EQ(device_name("given"), "given");
  }
  unsetenv("COMPUTERNAME");
  unsetenv("HOSTNAME");
}

}  // namespace
}  // namespace qv::shell
