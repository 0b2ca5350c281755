#pragma once
// A small web site on loopback for the web control's tests and benchmark: a form page whose scripts
// tell the site what happened to them (POST /seen), a second page, and a page of many buttons.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::web_control::testing {

class TestSite {
 public:
  TestSite();
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string& path) const;
  // What the pages reported, in order of arrival.
  std::vector<std::string> seen() const;
  // Waits (at most 3 s) until a report equal to `text` arrived.
  bool wait_seen(const std::string& text) const;
  void clear_seen();

 private:
  void serve();
  void answer(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> seen_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

// The form page: its address's path.
inline constexpr const char* kFormPage = "/form";
inline constexpr const char* kOtherPage = "/other";
// A page of `n` buttons: "/many?n=2000".
std::string many_page_path(int n);

}  // namespace qv::web_control::testing
