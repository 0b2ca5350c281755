// The loopback address the browser comes back to: what each request is answered with, which ones end
// the wait, and the deadline.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/connections/login_callback.h"

namespace qv::connections {
namespace {

// A connection to the port on the loopback address, -1 when none could be made.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The whole answer on a connection ("" when the server closed without one); closes it.
std::string answer_on(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Sends `request` to the port and reads the whole answer ("" when the server closed without one).
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return "<no connection>";
  if (!request.empty()) (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  else ::shutdown(fd, SHUT_WR);
  return answer_on(fd);
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(LoginCallback, AnswersEachRequestUntilTheRightOne) {
  auto listener = CallbackListener::bind(0);
  ASSERT_TRUE(listener) << listener.error();
  const std::uint16_t port = *listener->port();
  auto wait = std::async(std::launch::async, [&] {
    return wait_for_callback(*listener, "st-1", std::chrono::steady_clock::now() + std::chrono::seconds(20), "mail");
  });
  struct Case {
    const char* name;
    std::string request;
    std::string status;  // "" when no answer comes
    std::string message;
  } cases[] = {
      {"the site icon", "GET /favicon.ico HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "요청을 찾을 수 없습니다."},
      {"a trailing slash", "GET /callback/?state=st-1&code=c HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
      {"a capital letter", "GET /Callback?state=st-1&code=c HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
      {"no state", "GET /callback?code=c HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "로그인을 확인할 수 없습니다."},
      {"another state", "GET /callback?state=st-2&code=c HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "로그인을 확인할 수 없습니다."},
      {"the user refused", "GET /callback?state=st-1&error=access_denied HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request",
       "로그인에 실패했습니다."},
      {"an empty code", "GET /callback?state=st-1&code= HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "로그인을 마치지 않았습니다."},
      {"nothing sent", "", "", ""},
      {"no target", "GET\r\n\r\n", "", ""},
      // The last value of a repeated name counts; the method is not looked at.
      {"the right one", "POST /callback?state=wrong&state=st-1&code=first&code=second HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK", "로그인했습니다. 이 창을 닫아도 됩니다."},
  };
  for (const Case& c : cases) {
    const std::string answer = exchange(port, c.request);
    if (c.status.empty()) {
      EXPECT_EQ(answer, "") << c.name;
      continue;
    }
    EXPECT_EQ(status_line(answer), c.status) << c.name;
    if (!c.message.empty()) EXPECT_NE(answer.find("<body>" + c.message + "</body>"), std::string::npos) << c.name;
  }
  auto outcome = wait.get();
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_TRUE(std::holds_alternative<CallbackCode>(*outcome));
  EXPECT_EQ(std::get<CallbackCode>(*outcome).code, "second");
}

// A browser may open a connection ahead and send on it only later, and send a request in pieces: such
// a connection holds up no other request and its own request still ends the wait.
TEST(LoginCallback, AConnectionThatSendsLateKeepsItsRequest) {
  auto listener = CallbackListener::bind(0);
  ASSERT_TRUE(listener) << listener.error();
  const std::uint16_t port = *listener->port();
  auto wait = std::async(std::launch::async, [&] {
    return wait_for_callback(*listener, "st-1", std::chrono::steady_clock::now() + std::chrono::seconds(20), "mail");
  });
  const int early = connect_to(port);
  ASSERT_GE(early, 0);
  EXPECT_EQ(status_line(exchange(port, "GET /favicon.ico HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
  for (std::string piece : {"GET /callback?state=st-1", "&code=late HTTP/1.1\r\n\r\n"})
    (void)::send(early, piece.data(), piece.size(), MSG_NOSIGNAL);
  EXPECT_EQ(status_line(answer_on(early)), "HTTP/1.1 200 OK");
  auto outcome = wait.get();
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_TRUE(std::holds_alternative<CallbackCode>(*outcome));
  EXPECT_EQ(std::get<CallbackCode>(*outcome).code, "late");
}

// A request that ends without a line feed is its own request line once the other side has sent all
// it will send.
TEST(LoginCallback, ARequestWithoutALineFeedEndsAtTheEndOfItsSending) {
  auto listener = CallbackListener::bind(0);
  ASSERT_TRUE(listener) << listener.error();
  const std::uint16_t port = *listener->port();
  auto wait = std::async(std::launch::async, [&] {
    return wait_for_callback(*listener, "st-1", std::chrono::steady_clock::now() + std::chrono::seconds(20), "mail");
  });
  auto half_closed = [&](const std::string& request) {
    const int fd = connect_to(port);
    if (fd < 0) return std::string("<no connection>");
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    return answer_on(fd);
  };
  EXPECT_EQ(status_line(half_closed("GET /favicon.ico HTTP/1.1")), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(half_closed("GET"), "");
  EXPECT_EQ(status_line(half_closed("GET /callback?state=st-1&code=whole")), "HTTP/1.1 200 OK");
  auto outcome = wait.get();
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_TRUE(std::holds_alternative<CallbackCode>(*outcome));
  EXPECT_EQ(std::get<CallbackCode>(*outcome).code, "whole");
}

TEST(LoginCallback, ARejectedClientEndsTheWaitAndTheDeadlineDoesToo) {
  for (const char* error : {"invalid_client", "unauthorized_client"}) {
    auto listener = CallbackListener::bind(0);
    ASSERT_TRUE(listener);
    auto wait = std::async(std::launch::async, [&] {
      return wait_for_callback(*listener, "s", std::chrono::steady_clock::now() + std::chrono::seconds(20), "mail");
    });
    const std::string answer = exchange(*listener->port(), std::string("GET /callback?state=s&error=") + error + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
    auto outcome = wait.get();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<CallbackClientRejected>(*outcome)) << error;
  }
  auto listener = CallbackListener::bind(0);
  ASSERT_TRUE(listener);
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = wait_for_callback(*listener, "s", start + std::chrono::milliseconds(300), "mail");
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().id.value_or(""), "CONN_LOGIN_CALLBACK_TIMEOUT");
  EXPECT_EQ(timed_out.error().code, ErrorCode::InvalidRequest);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(LoginCallback, TheAnswerPage) {
  const std::string body = "<!doctype html><html><meta charset=\"utf-8\"><body>로그인했습니다. 이 창을 닫아도 됩니다.</body></html>";
  EXPECT_EQ(callback_reply_text(200, "로그인했습니다. 이 창을 닫아도 됩니다."),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
  // Only the loopback address is bound.
  auto listener = CallbackListener::bind(0);
  ASSERT_TRUE(listener);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener->fd(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
}

}  // namespace
}  // namespace qv::connections
