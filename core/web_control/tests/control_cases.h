#pragma once
// The reads and acts every channel of the web control runs against the test site, as one table: each
// case opens the form page afresh, reads, acts, and checks what the agent is told and what the site saw.

#include <functional>
#include <string>

#include "core/web_control/devtools.h"
#include "core/web_control/tests/test_site.h"
#include "core/web_control/web_control.h"

namespace qv::web_control::testing {

struct ChannelUnderTest {
  DevTools& devtools;
  ViewPictures* pictures = nullptr;
  // Opens the address in the view and waits until it has loaded.
  std::function<void(const std::string& url)> open;
  std::string view = "w1";
};

// Runs every case with gtest expectations; each failure names its case.
void run_control_cases(ChannelUnderTest& channel, TestSite& site);

// The number the text view gives the first line that starts with `role` and `name` ("button 보내기"),
// 0 when there is none.
std::uint32_t number_of(const std::string& text, const std::string& role_and_name);

}  // namespace qv::web_control::testing
