/*
 * Serves a few fixed pages over loopback HTTP and records what their scripts post back, so that a
 * test can wait until something has happened in the page. The constructor opens the listener and
 * starts a thread in serve(), which gives each accepted connection a worker running answer(). The
 * workers add reports to the record under one mutex and signal a condition variable that wait_seen
 * sleeps on. The same mutex guards the lists of connections and workers, which the destructor uses
 * to end everything in order.
 */
#include "core/web_control/tests/test_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qv::web_control::testing {

namespace {

// The control cases find these elements by label and expect exact reports such as "size:2" or
// "key:Enter:ctrl", so labels, option values and report texts must change together with them.
constexpr const char* kForm = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>시험 양식</title>
<style>
body { font: 16px sans-serif; margin: 8px; }
#scroller { height: 60px; overflow: auto; border: 1px solid #888; width: 200px; }
#scroller div { height: 40px; }
.far { margin-top: 3000px; display: block; }
</style></head>
<body>
<h1>주문</h1>
<p>아래 칸을 채우세요.</p>
<form id="f">
<label for="name">이름</label> <input id="name" value="">
<label for="note">메모</label> <textarea id="note"></textarea>
<label><input type="checkbox" id="agree"> 동의</label>
<label for="size">크기</label>
<select id="size"><option value="1">작게</option><option value="2">중간</option><option value="3">크게</option><option value="3x">크게</option></select>
<input id="code" value="ABC" readonly aria-label="코드">
<button type="button" id="go">보내기</button>
<button type="button" disabled>잠김</button>
<button type="submit">제출</button>
</form>
<div data-qv-user-consent><button type="button" id="allow">허용</button></div>
<div id="scroller" aria-label="목록"><div>하나</div><div>둘</div><div>셋</div><div>넷</div></div>
<a href="/other">다른 쪽</a>
<button class="far" type="button">멀리</button>
<script>
function report(t) { fetch('/seen', { method: 'POST', body: t, keepalive: true }); }
const $ = (id) => document.getElementById(id);
$('f').addEventListener('submit', (e) => { e.preventDefault(); report('submit:' + $('name').value); });
$('go').addEventListener('click', () => report('clicked'));
$('go').addEventListener('dblclick', () => report('dblclick'));
$('allow').addEventListener('click', () => report('consent'));
$('name').addEventListener('change', (e) => report('change:' + e.target.value));
$('note').addEventListener('input', (e) => report('note:' + e.target.value));
$('agree').addEventListener('change', (e) => report('agree:' + e.target.checked));
$('size').addEventListener('change', (e) => report('size:' + e.target.value));
document.addEventListener('keydown', (e) => report('key:' + e.key + (e.ctrlKey ? ':ctrl' : '')));
</script>
</body></html>
)HTML";

constexpr const char* kOther = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>다른 쪽</title></head>
<body><h1>다른 쪽</h1><button type="button">돌아가기</button></body></html>
)HTML";

std::string many_page(int n) {
  std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>많은 단추</title>"
                     "<style>button{display:inline-block;width:32px;height:16px;font:8px sans-serif;margin:0;padding:0;"
                     "border:0;vertical-align:top}</style>"
                     "</head><body style=\"margin:0\">";
  // The buttons have no text, so their names come from aria-label. No white space stands between
  // them, as it would add gaps to the 32-pixel grid.
  for (int i = 0; i < n; ++i) html += "<button type=\"button\" aria-label=\"b" + std::to_string(i) + "\"></button>";
  html += "</body></html>";
  return html;
}

bool send_all(int fd, const std::string& data) {
  std::size_t at = 0;
  while (at < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the browser into an error instead of a signal that would end the test process.
    const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string many_page_path(int n) { return "/many?n=" + std::to_string(n); }

TestSite::TestSite() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  // The port stays 0, so the system picks a free one; getsockname below reads back which.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0)
    throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the listener and the port are set.
  thread_ = std::thread([this] { serve(); });
}

TestSite::~TestSite() {
  ::shutdown(listener_, SHUT_RDWR);
  // The shutdown above makes the blocked accept fail, which ends serve(). After this join no
  // connection or worker can be added.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    // The workers are joined without the lock, since one that is storing a report needs it to
    // finish.
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  // answer() leaves its descriptor open, so the numbers in the list stay valid until here, when no
  // thread uses them any more.
  for (int fd : connections_) ::close(fd);
}

std::string TestSite::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TestSite::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

// Returns at once if the text is already recorded, else waits up to three seconds. An entry must
// equal the text as a whole.
bool TestSite::wait_seen(const std::string& text) const {
  std::unique_lock lock(mu_);
  return arrived_.wait_for(lock, std::chrono::seconds(3),
                           [&] { return std::find(seen_.begin(), seen_.end(), text) != seen_.end(); });
}

void TestSite::clear_seen() {
  std::lock_guard lock(mu_);
  seen_.clear();
}

void TestSite::serve() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Each connection on a thread of its own (browsers keep connections open); all end with the site.
    std::lock_guard lock(mu_);
    // Listed under the same lock as its worker, so the destructor finds both or neither.
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { answer(fd); });
  }
}

// Answers requests on one connection until it closes. `in` lives across requests: bytes read past
// the end of one are the start of the next.
void TestSite::answer(int fd) {
  std::string in;
  char buf[8192];
  for (;;) {
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = in.substr(0, head_end);
    std::size_t length = 0;
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Header names may come in any case, so the search runs on a lowered copy. 15 is the length of
    // "content-length:", and stoul skips the space after it.
    if (auto at = lower.find("content-length:"); at != std::string::npos) length = std::stoul(lower.substr(at + 15));
    while (in.size() < head_end + 4 + length) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    const std::string body = in.substr(head_end + 4, length);
    in.erase(0, head_end + 4 + length);
    const std::string line = head.substr(0, head.find("\r\n"));
    // In "POST /seen HTTP/1.1" the spaces are at 4 and 10, so the target is the 5 characters from
    // 5 on.
    const std::size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
    const std::string method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string status = "200 OK", type = "text/html; charset=utf-8", out;
    if (method == "POST" && target == "/seen") {
      {
        std::lock_guard lock(mu_);
        seen_.push_back(body);
      }
      arrived_.notify_all();
      type = "text/plain";
    } else if (target.substr(0, target.find('?')) == kFormPage) {  // under any query
      out = kForm;
    } else if (target == kOtherPage) {
      out = kOther;
    } else if (target.rfind("/many?n=", 0) == 0) {
      // The prefix has 8 characters, so "/many?n=2000" leaves "2000". It must stay in step with
      // many_page_path.
      out = many_page(std::stoi(target.substr(8)));
    } else {
      status = "404 Not Found";
      type = "text/plain";
    }
    // The exact length tells the browser where the reply ends, since the connection stays open.
    // no-store keeps it from reusing an earlier copy of a page.
    const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                              "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(out.size()) +
                              "\r\n\r\n" + out;
    if (!send_all(fd, reply)) return;
  }
}

}  // namespace qv::web_control::testing
