// qv-shell in browser mode, through real HTTP: the page files, the core's routes and their refusals,
// the event stream, and the exit.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "contract/error/catalogue_gen.h"
#include "contract/error/core_error.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/temp_dir.h"
#include "shell/tests/shell_process.h"

namespace qv::shell {
namespace {

using http::testing::fetch;
using http::testing::fetch_until;
using http::testing::raw_exchange;

// One shell process and one data directory serve every test of this fixture, so what a test
// creates stays for those that run after it. The tests therefore compare sequences with a value
// read at their own start, not with fixed numbers. Tests that stop the process use
// `BrowserModeExit` and start a shell of their own.
class BrowserMode : public ::testing::Test {
 protected:
  // Both objects exist before the assertion, which returns from here when the start fails, so the
  // teardown has the same two to delete either way.
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir("qv-shell");
    shell_ = new testing::ShellProcess();
    ASSERT_TRUE(shell_->start({QV_SHELL_BIN, "--headless", "--data-dir", dir_->path.string(), "--device-name", "t"}))
        << shell_->line;
  }
  // The shell object goes before the directory its process was given for its data.
  static void TearDownTestSuite() {
    delete shell_;
    delete dir_;
  }
  static testing::ShellProcess& shell() { return *shell_; }
  // Sends the body exactly as given, so tests can post text that is not JSON, or nothing at all.
  static http::testing::Reply core(const std::string& body) {
    return fetch("POST", shell().base + "/core", {"content-type: application/json"}, body);
  }
  // Adds the raw-bytes content type to a copy of the caller's headers. A test that needs another
  // content type on this route calls `fetch` itself.
  static http::testing::Reply bytes(const std::vector<std::string>& headers, const std::string& body = "") {
    auto h = headers;
    h.push_back("content-type: application/octet-stream");
    return fetch("POST", shell().base + "/bytes", h, body);
  }
  static test_support::TempDir* dir_;
  static testing::ShellProcess* shell_;
};
test_support::TempDir* BrowserMode::dir_ = nullptr;
testing::ShellProcess* BrowserMode::shell_ = nullptr;

TEST_F(BrowserMode, ReadyLineNamesThePageAndItsCore) {
  EXPECT_EQ(shell().mode, "headless");
  EXPECT_EQ(shell().line, "{\"page\":\"" + shell().page + "\",\"mode\":\"headless\"}\n");
  EXPECT_EQ(shell().page, shell().origin + "/?core=" + shell().base);
  EXPECT_TRUE(shell().origin.starts_with("http://127.0.0.1:"));
  // The segment is long enough not to be guessed.
  EXPECT_GE(shell().base.size() - shell().origin.size(), 40u);
}

TEST_F(BrowserMode, PageFilesWithPolicyAndNotFound) {
  auto index = fetch("GET", shell().origin + "/");
  ASSERT_EQ(index.status, 200) << index.error;
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  auto csp = index.header("content-security-policy");
  ASSERT_TRUE(csp);
  EXPECT_TRUE(csp->starts_with("default-src 'self'; frame-src data: blob:;"));
  EXPECT_NE(csp->find("connect-src 'self' " + shell().origin + " data: blob:;"), std::string::npos);
  // Without this header a browser keeps scripts of other origins from reading the reply.
  EXPECT_FALSE(index.header("access-control-allow-origin"));
  EXPECT_NE(index.body.find("id=\"root\""), std::string::npos);
  EXPECT_EQ(fetch("GET", shell().origin + "/index.html").body, index.body);
  // `/core` and `/events` exist only below the segment, so here they are just files that are not
  // there. `/assets/` gives no listing, and `/index.html/x` shows that a known path is not matched
  // as a prefix.
  for (const char* missing : {"/nope.js", "/assets/", "/core", "/events", "/index.html/x"})
    EXPECT_EQ(fetch("GET", shell().origin + missing).status, 404) << missing;
  // Without the segment nothing of the core answers.
  auto outside = fetch("POST", shell().origin + "/core", {"content-type: application/json"}, "{\"op\":\"state.get\"}");
  // Either refusal will do, as the path may be unknown or known for GET only; what counts is that
  // no state is in the body.
  EXPECT_TRUE(outside.status == 404 || outside.status == 405) << outside.status;
  EXPECT_EQ(outside.body.find("snapshot"), std::string::npos);
}

// What libcurl hands back after undoing the reply's content coding itself (it asks for `accept`).
std::pair<long, std::string> fetch_decoded(const std::string& url, const char* accept) {
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // This option makes libcurl both send the header and undo the coding. A header passed by hand,
  // as in the packed request of the test below, leaves the body coded. A libcurl built without
  // Brotli fails the transfer, which shows as status -1.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, accept);
  // The plus turns the lambda into a plain function pointer, which a variadic call needs. libcurl
  // aborts the transfer if the returned count differs from the bytes it handed over.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, size * n);
    return size * n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // A transfer that broke off gives -1 even if its status line had said 200, so a body cut short
  // is not taken for a whole one.
  return {rc == CURLE_OK ? status : -1, body};
}

TEST_F(BrowserMode, PageFilesGoBrotliPackedToClientsThatTakeIt) {
  auto index = fetch("GET", shell().origin + "/");
  ASSERT_EQ(index.status, 200) << index.error;
  const std::size_t at = index.body.find("/assets/");
  ASSERT_NE(at, std::string::npos);
  // Takes the path up to the closing quote: `src="/assets/index-x.js"` gives `/assets/index-x.js`.
  // The script has to be the first asset the index names; a stylesheet placed before it would stop
  // the test at the next check.
  const std::string script = index.body.substr(at, index.body.find('"', at) - at);
  ASSERT_TRUE(script.ends_with(".js")) << script;
  for (const std::string path : {std::string("/"), script}) {
    const std::string url = shell().origin + path;
    auto plain_reply = fetch("GET", url);
    ASSERT_EQ(plain_reply.status, 200) << path;
    EXPECT_FALSE(plain_reply.header("content-encoding")) << path;
    // The unpacked reply needs the header as well: a cache that stored it without `vary` could
    // hand it to clients that asked for another coding, or the reverse.
    EXPECT_EQ(plain_reply.header("vary"), "accept-encoding") << path;
    // Asked for with the header only, the packed bytes arrive as they are: smaller, marked, and not the text.
    auto packed = fetch("GET", url, {"accept-encoding: gzip, deflate, br"});
    ASSERT_EQ(packed.status, 200) << path;
    EXPECT_EQ(packed.header("content-encoding"), "br") << path;
    EXPECT_EQ(packed.header("vary"), "accept-encoding") << path;
    EXPECT_EQ(packed.header("content-type"), plain_reply.header("content-type")) << path;
    EXPECT_LT(packed.body.size(), plain_reply.body.size()) << path;
    EXPECT_EQ(packed.body.find("<div id=\"root\">"), std::string::npos) << path;
    // libcurl, undoing the coding itself, reads the same file as the plain reply.
    auto [status, decoded] = fetch_decoded(url, "br");
    EXPECT_EQ(status, 200) << path;
    EXPECT_EQ(decoded, plain_reply.body) << path;
    // A client that refuses Brotli or takes only other codings gets the file unpacked.
    for (const char* accept : {"accept-encoding: br;q=0, *", "accept-encoding: gzip", "accept-encoding: identity"}) {
      // In the first of the three, the explicit `q=0` for Brotli outranks the `*` that would
      // otherwise allow it.
      auto other = fetch("GET", url, {accept});
      EXPECT_FALSE(other.header("content-encoding")) << path << " " << accept;
      EXPECT_EQ(other.body, plain_reply.body) << path << " " << accept;
    }
  }
  // The core's own routes are not page files: no packing there.
  auto state = fetch("POST", shell().base + "/core", {"content-type: application/json", "accept-encoding: br"},
                     "{\"op\":\"state.get\"}");
  EXPECT_EQ(state.status, 200);
  EXPECT_FALSE(state.header("content-encoding"));
}

TEST_F(BrowserMode, RefusesOtherHostsAndOrigins) {
  // A raw request line takes a path, not a URL: cutting the origin off the base leaves the slash
  // and the segment.
  const std::string target = shell().base.substr(shell().origin.size()) + "/core";
  const std::string body = "{\"op\":\"state.get\"}";
  // Writes the request by hand so that `Host` can be any text. `extra` is either empty or whole
  // header lines, each with its own line ending, since it is pasted between two others.
  auto ask = [&](const std::string& host, const std::string& extra) {
    return raw_exchange(shell().port, "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
                                          "Content-Type: application/json\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  };
  const std::string port = std::to_string(shell().port);
  EXPECT_TRUE(ask("127.0.0.1:" + port, "").starts_with("HTTP/1.1 200")) << ask("127.0.0.1:" + port, "");
  EXPECT_TRUE(ask("localhost:" + port, "").starts_with("HTTP/1.1 200"));
  // The host must name the shell's own port too: the right address with no port, or with port 1,
  // is refused like a foreign name.
  for (const std::string& host : std::vector<std::string>{"evil.example:" + port, "127.0.0.1", "127.0.0.1:1", "evil.example"})
    EXPECT_TRUE(ask(host, "").starts_with("HTTP/1.1 403")) << host;
  // `Host` is right in both of these, so the origin alone decides. The requests above carry no
  // `Origin` and pass, so a missing one is accepted while a foreign one is not.
  EXPECT_TRUE(ask("127.0.0.1:" + port, "Origin: http://evil.example\r\n").starts_with("HTTP/1.1 403"));
  EXPECT_TRUE(ask("127.0.0.1:" + port, "Origin: " + shell().origin + "\r\n").starts_with("HTTP/1.1 200"));
  // A missing `Host` is refused, and on the page's files as well as on the core's route.
  EXPECT_TRUE(raw_exchange(shell().port, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 403"));
}

TEST_F(BrowserMode, CoreRouteAnswersRepliesAndErrorRecords) {
  auto state = core("{\"op\":\"state.get\"}");
  ASSERT_EQ(state.status, 200) << state.body;
  auto v = json::parse(state.body);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find("op")->as_string(), "state.get");
  ASSERT_TRUE(v->find("snapshot"));
  EXPECT_TRUE(v->find("sequence")->is_uint());
  EXPECT_FALSE(state.header("access-control-allow-origin"));

  // Requests that do not read never reach the core; they come back as error records too.
  for (const char* bad : {"{\"op\":\"no.such\"}", "{\"op\":\"state.get\",\"extra\":1}", "not json", "[]", ""}) {
    // The inputs are an unknown operation, a field the operation does not have, text that is not
    // JSON, JSON that is not an object, and an empty body. All five give the same id and code; the
    // message names the command.
    auto r = core(bad);
    EXPECT_EQ(r.status, 400) << bad;
    auto e = json::parse(r.body);
    ASSERT_TRUE(e && e->is_object()) << r.body;
    EXPECT_EQ(e->find("id")->as_string(), "SHELL_CALL_UNEXPECTED_FAILURE") << bad;
    EXPECT_EQ(e->find("code")->as_string(), "io");
    EXPECT_TRUE(std::string(e->find("message")->as_string()).find("command `core`") != std::string::npos) << r.body;
  }
  // A field given twice is refused, naming it, instead of the last one winning.
  struct Twice {
    const char* body;
    const char* field;
  };
  // In the second request the repeated field sits inside `source`, so nested objects are checked
  // for duplicates as well as the outermost one.
  for (const Twice& t : {Twice{R"({"op":"window.close","window_id":"a","window_id":"b"})", "`window_id`"},
                         Twice{R"({"op":"data.media.save","window_id":"w","source":{"kind":"bytes","kind":"media","bytes":"x"},)"
                               R"("suggested_name":"a"})",
                               "`kind`"}}) {
    auto r = core(t.body);
    EXPECT_EQ(r.status, 400) << t.body;
    auto e = json::parse(r.body);
    ASSERT_TRUE(e && e->is_object()) << r.body;
    EXPECT_TRUE(std::string(e->find("message")->as_string())
                    .ends_with(std::string("원인: invalid args `request` for command `core`: duplicate field ") + t.field))
        << r.body;
  }
  // A failure of the core itself passes through unchanged.
  auto missing = core("{\"op\":\"window.close\",\"window_id\":\"no-such-window\"}");
  EXPECT_EQ(missing.status, 400);
  auto e = json::parse(missing.body);
  ASSERT_TRUE(e && e->is_object()) << missing.body;
  EXPECT_TRUE(e->find("id") && e->find("id")->is_string());
  EXPECT_TRUE(e->find("details")->is_array());
}

TEST_F(BrowserMode, ByteRouteChecksHeadersInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    CoreError expected;
    bool by_headers = false;  // refused by the headers alone, before the body
  };
  // Each step gets past the checks before it and fails the next: operation header, window header,
  // handle header, known operation, then the export's offset. `x-qv-operation;` is libcurl's
  // notation for a header with an empty value, so a header that is present but empty is an
  // unsupported operation, while an absent one is an invalid header. The offset 2^64 is one more
  // than an unsigned 64-bit number holds.
  const Case cases[] = {
      {"no headers", {}, err_shell_ipc_operation_header_invalid(), true},
      {"no window", {"x-qv-operation: files.read_bytes"}, err_shell_ipc_window_header_invalid(), true},
      {"raw utf-8 handle", {"x-qv-operation: files.read_bytes", "x-qv-window: w", "x-qv-handle: \xed\x95\x9c"},
       err_shell_ipc_handle_header_invalid(), true},
      {"empty operation", {"x-qv-operation;", "x-qv-window: w"}, err_shell_ipc_operation_unsupported()},
      {"unknown operation", {"x-qv-operation: files.delete_all", "x-qv-window: w"}, err_shell_ipc_operation_unsupported()},
      {"export without offset", {"x-qv-operation: export.write", "x-qv-window: w", "x-qv-handle: s"},
       err_shell_ipc_export_offset_invalid()},
      {"export with a bad offset", {"x-qv-operation: export.write", "x-qv-window: w", "x-qv-offset: -1"},
       err_shell_ipc_export_offset_invalid()},
      {"export with 2^64", {"x-qv-operation: export.write", "x-qv-window: w", "x-qv-offset: 18446744073709551616"},
       err_shell_ipc_export_offset_invalid()},
  };
  for (const auto& c : cases) {
    auto r = bytes(c.headers, "abc");
    EXPECT_EQ(r.status, 400) << c.name;
    // Compares the whole serialised record, so a change in any field of the error shows here, not
    // only a change of id.
    EXPECT_EQ(r.body, core_error_to_json(c.expected)) << c.name;
  }
  // A body announced longer than the route takes (270 MiB, none of it sent) changes nothing of what the
  // headers refuse; only a request whose headers pass meets the body's limit.
  const std::string target = shell().base.substr(shell().origin.size()) + "/bytes";
  // Sends the headers and the blank line but no body, so a route that waited for the announced
  // bytes would not answer. Returns the first 12 characters, which is exactly the length of
  // `HTTP/1.1 400`, and the text after the blank line. If no blank line came, the whole reply
  // stands in for the body and the comparison prints it.
  auto announced = [&](const std::vector<std::string>& headers) {
    std::string head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(shell().port) +
                       "\r\nContent-Type: application/octet-stream\r\nContent-Length: 283115520\r\n";
    for (const auto& h : headers) head += h + "\r\n";
    const std::string reply = raw_exchange(shell().port, head + "\r\n");
    const std::size_t body_at = reply.find("\r\n\r\n");
    return std::make_pair(reply.substr(0, 12), body_at == std::string::npos ? reply : reply.substr(body_at + 4));
  };
  for (const auto& c : cases) {
    if (!c.by_headers) continue;
    auto [status, body] = announced(c.headers);
    EXPECT_EQ(status, "HTTP/1.1 400") << c.name;
    EXPECT_EQ(body, core_error_to_json(c.expected)) << c.name;
  }
  auto [too_long, refusal] = announced({"x-qv-operation: files.read_bytes", "x-qv-window: w"});
  EXPECT_EQ(too_long, "HTTP/1.1 413");
  EXPECT_EQ(refusal, core_error_to_json(err_shell_ipc_body_invalid()));
  // A JSON argument object instead of raw bytes.
  auto json_body = fetch("POST", shell().base + "/bytes",
                         {"content-type: application/json", "x-qv-operation: process.write", "x-qv-window: w"}, "{}");
  // The operation itself can be routed, as the request below shows; the JSON content type alone
  // makes the body invalid.
  EXPECT_EQ(json_body.status, 400);
  EXPECT_EQ(json_body.body, core_error_to_json(err_shell_ipc_body_invalid()));
  // A routed operation reaches the core, whose own error comes back unchanged.
  auto routed = bytes({"x-qv-operation: process.write", "x-qv-window: w", "x-qv-handle: h"}, "");
  EXPECT_EQ(routed.status, 400);
  auto e = json::parse(routed.body);
  ASSERT_TRUE(e && e->is_object()) << routed.body;
  // The status is 400 as for the refusals above, so only the id tells the core's own error from an
  // operation the route does not know.
  EXPECT_NE(e->find("id")->as_string(), "SHELL_IPC_OPERATION_UNSUPPORTED");
}

TEST_F(BrowserMode, EventStreamStartsWithTheSnapshotThenKeepsOrder) {
  auto first = core("{\"op\":\"state.get\"}");
  auto seq0 = json::parse(first.body)->find("sequence")->as_uint();
  // The stream read below blocks this thread, so the changes come from another. The delay lets the
  // stream open first: if both workspaces existed by then, the first snapshot would already hold
  // them and fewer than three events would arrive.
  std::thread changer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    core("{\"op\":\"workspace.create\",\"name\":\"one\"}");
    core("{\"op\":\"workspace.create\",\"name\":\"two\"}");
  });
  // Seeing the name is not enough to stop. The blank line after it ends the event, and without it
  // the last JSON text could be cut short and fail to parse.
  auto stream = fetch_until(shell().base + "/events", {}, [](const std::string& body) {
    return body.find("\"two\"") != std::string::npos && body.find("\n\n", body.find("\"two\"")) != std::string::npos;
  });
  changer.join();
  EXPECT_EQ(stream.header("content-type"), "text/event-stream");
  std::vector<json::Value> events;
  std::size_t at = 0;
  while ((at = stream.body.find("data: ", at)) != std::string::npos) {
    auto end = stream.body.find('\n', at);
    // Skips the six characters of `data: ` and reads up to the line's end. Going on from that end
    // keeps the next search from finding the same event.
    auto v = json::parse(stream.body.substr(at + 6, end - at - 6));
    ASSERT_TRUE(v) << stream.body.substr(at, 200);
    events.push_back(*v);
    at = end;
  }
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].find("event")->as_string(), "state.changed");
  EXPECT_GE(events[0].find("sequence")->as_uint(), seq0);
  std::uint64_t last = 0;
  // Other kinds of event may stand in between and are passed over. State events must rise
  // strictly, so a snapshot sent twice fails as much as one out of order.
  for (const auto& ev : events)
    if (ev.find("event")->as_string() == "state.changed") {
      EXPECT_GT(ev.find("sequence")->as_uint(), last);
      last = ev.find("sequence")->as_uint();
    }
}

// A page that stops reading while the desktop changes fast: when it reads again it finds the newest state
// waiting, not every state in between.
TEST_F(BrowserMode, APageThatFallsBehindGetsTheNewestStateNotEveryState) {
  const std::string path = shell().base.substr(shell().base.find('/', std::strlen("http://"))) + "/events";
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The small receive buffer makes the shell's writes back up sooner. It is set before `connect`
  // because the window the connection offers is settled from then on.
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(shell().port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(shell().port) + "\r\n\r\n";
  // With this flag a connection closed by the other side gives an error here instead of a SIGPIPE
  // that would end the test program.
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // Many changes, each a bigger snapshot, while the reader reads nothing.
  const std::string name(60, 'n');
  // Each snapshot names every workspace made so far, so the volume grows with the square of the
  // count: 1 + 2 + ... + 300 is 45,150 names of at least 60 bytes, about 2.7 MB if every state
  // were sent.
  constexpr int kChanges = 300;
  for (int i = 0; i < kChanges; ++i) core("{\"op\":\"workspace.create\",\"name\":\"" + name + std::to_string(i) + "\"}");
  auto state = json::parse(core("{\"op\":\"state.get\"}").body);
  ASSERT_TRUE(state);
  // Read after the last change was answered, so this is the sequence the reader has to reach.
  const std::uint64_t newest = state->find("sequence")->as_uint();
  // Now read until the newest snapshot has come.
  std::string body;
  char buf[65536];
  int snapshots = 0;
  std::uint64_t last = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (last < newest && std::chrono::steady_clock::now() < until) {
    // The wait for bytes is limited to one second so that the loop gets back to its 60 second
    // deadline even when nothing arrives. A timeout returns a negative count and tries again; zero
    // means the stream was closed.
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0) continue;
    body.append(buf, static_cast<std::size_t>(n));
    std::size_t at;
    // A read can end in the middle of an event or hold several. Whole events are taken off the
    // front and the rest waits in `body` for the next read.
    while ((at = body.find("\n\n")) != std::string::npos) {
      std::string event = body.substr(0, at);
      body.erase(0, at + 2);
      auto data = event.find("data: ");
      if (data == std::string::npos) continue;
      auto v = json::parse(event.substr(data + 6));
      if (!v || !v->is_object() || v->find("event")->as_string() != "state.changed") continue;
      ++snapshots;
      EXPECT_GT(v->find("sequence")->as_uint(), last);
      last = v->find("sequence")->as_uint();
    }
  }
  ::close(fd);
  // These two checks belong together: dropping states is allowed, dropping the last one is not.
  // The limit is 150 of a possible 301, the extra one being the snapshot sent when the stream
  // opens.
  EXPECT_EQ(last, newest);
  // Some came through while the kernel's buffers had room; far from all of them.
  EXPECT_LT(snapshots, kChanges / 2) << snapshots << " snapshots of " << kChanges + 1;
}

// Event-stream readers that never read hold no thread of the shell each.
TEST_F(BrowserMode, ReadersThatNeverReadHoldNoThreadEach) {
  // a change, so that a snapshot has been published
  core("{\"op\":\"workspace.create\",\"name\":\"readers\"}");
  // Takes the kernel's own count for the process from /proc. The eight characters of `Threads:`
  // are cut off and `stoi` skips the white space that follows; -1 means the line was not found.
  auto threads = [] {
    std::ifstream status("/proc/" + std::to_string(shell().pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return -1;
  };
  const int before = threads();
  const std::string path = shell().base.substr(shell().base.find('/', std::strlen("http://"))) + "/events";
  const std::string head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(shell().port) + "\r\n\r\n";
  std::vector<int> readers;
  for (int i = 0; i < 300; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(shell().port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    readers.push_back(fd);
  }
  // every reader has its snapshot (the first bytes of its stream) before the count is taken
  for (int fd : readers) {
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char b[16];
    // Waits up to ten seconds for each reader. `MSG_PEEK` leaves the bytes in the socket, so the
    // readers still have read nothing when the threads are counted.
    EXPECT_GT(::recv(fd, b, sizeof b, MSG_PEEK), 0);
  }
  const int with_readers = threads();
  for (int fd : readers) ::close(fd);
  // A thread for each reader would add about 300. The margin of 30 leaves room for threads that
  // come and go for other reasons.
  EXPECT_LT(with_readers - before, 30) << before << " threads before, " << with_readers << " with 300 readers";
}

TEST_F(BrowserMode, InterfaceScriptIsBoundToTheCore) {
  auto r = fetch("GET", shell().base + "/interface.js");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "text/javascript; charset=utf-8");
  // The script served holds the full base, segment included, as a literal, and no placeholder may
  // be left in it.
  EXPECT_NE(r.body.find("const BASE = \"" + shell().base + "\";"), std::string::npos);
  EXPECT_EQ(r.body.find("__QV_BASE__"), std::string::npos);
}

TEST(BrowserModeExit, TermWritesStateAndExitsZero) {
  test_support::TempDir dir("qv-shell-exit");
  testing::ShellProcess shell;
  ASSERT_TRUE(shell.start({QV_SHELL_BIN, "--headless", "--data-dir", dir.path.string()}));
  auto r = fetch("POST", shell.base + "/core", {"content-type: application/json"},
                 "{\"op\":\"workspace.create\",\"name\":\"kept\"}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(shell.stop(SIGTERM), 0);
  bool found = false;
  // No file name is assumed: any JSON file directly in the data directory may hold the workspace.
  // The search runs after `stop` has returned, so it sees what the ended process left behind.
  for (auto& entry : std::filesystem::directory_iterator(dir.path)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find("\"kept\"") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found);
}

// Every thread of the program gets the stop signal in turn, those that libraries started before main()
// included: wherever it lands, the program shuts down and exits 0.
TEST(BrowserModeExit, TermToAnyThreadExitsZero) {
  test_support::TempDir dir("qv-shell-exit-thread");
  testing::ShellProcess shell;
  ASSERT_TRUE(shell.start({QV_SHELL_BIN, "--headless", "--data-dir", dir.path.string()}));
  ASSERT_EQ(fetch("POST", shell.base + "/core", {"content-type: application/json"}, "{\"op\":\"state.get\"}").status,
            200);
  // The thread that does not block the signal, if there is one; otherwise the signal goes to the process.
  pid_t target = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(shell.pid) + "/task")) {
    std::ifstream status(task.path() / "status");
    std::string line;
    // Starts with every bit set, so a thread that ended before its status could be read counts as
    // blocking the signal and is not chosen.
    unsigned long long blocked = ~0ull;
    while (std::getline(status, line))
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    // Signal n is bit n - 1 of the mask: SIGTERM is 15, so the bit is 14, or 0x4000. The main
    // thread, whose id equals the process id, is passed over, because the case of interest is a
    // signal landing elsewhere.
    if ((blocked & (1ull << (SIGTERM - 1))) == 0 && tid != shell.pid) {
      target = tid;
      break;
    }
  }
  // `tgkill` delivers to that one thread, while `kill` addresses the process and lets the kernel
  // pick a thread that does not block the signal.
  if (target != 0)
    ASSERT_EQ(::syscall(SYS_tgkill, shell.pid, target, SIGTERM), 0);
  else
    ASSERT_EQ(::kill(shell.pid, SIGTERM), 0);
  EXPECT_EQ(shell.wait(), 0);
}

TEST(BrowserModeExit, FinishCloseWritesStateAndExitsZero) {
  test_support::TempDir dir("qv-shell-finish");
  testing::ShellProcess shell;
  ASSERT_TRUE(shell.start({QV_SHELL_BIN, "--headless", "--data-dir", dir.path.string()}));
  // `ready` must be a JSON boolean; the number 1 is refused, not converted.
  EXPECT_EQ(fetch("POST", shell.base + "/shell/close-ready", {"content-type: application/json"}, "{\"ready\":1}").status, 400);
  EXPECT_EQ(fetch("POST", shell.base + "/shell/close-ready", {"content-type: application/json"}, "{\"ready\":true}").status, 200);
  // The request is answered before the process is gone, and the wait below sends no signal: the
  // exit has to follow from this call alone.
  auto done = fetch("POST", shell.base + "/shell/finish-close", {}, "");
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(shell.wait(), 0);
}

// A request of the page that waits for the page itself (a folder dialog drawn by the page, which a page
// that went away never answers) while the program is told to stop: the stop ends the wait, the request is
// answered as cancelled, and the program exits 0 instead of waiting for an answer that never comes.
TEST(BrowserModeExit, TermEndsAFolderDialogThePageNeverAnswers) {
  test_support::TempDir dir("qv-shell-exit-dialog");
  testing::ShellProcess shell;
  ASSERT_TRUE(shell.start({QV_SHELL_BIN, "--headless", "--data-dir", dir.path.string()}));
  auto core = [&](const std::string& body) {
    return fetch("POST", shell.base + "/core", {"content-type: application/json"}, body);
  };
  // The definition travels as a string inside the request, so it is serialised once more to have
  // its quotes escaped.
  auto imported = core(R"({"op":"app.import","definition_json":)" +
                       json::to_string(json::Value(
                           R"({"id":"picker","name":"폴더","requires":{"blocks":4,"modules":{"files":2}},)"
                           R"("permissions":[{"module":"files","id":"f","access":"read","label":"F"}],)"
                           R"("ui":{"type":"text","value":"x"}})")) +
                       "}");
  ASSERT_EQ(imported.status, 200) << imported.body;
  auto snap = json::parse(core(R"({"op":"state.get"})").body);
  ASSERT_TRUE(snap);
  const std::string desktop(snap->at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  auto opened = core(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"picker"})");
  ASSERT_EQ(opened.status, 200) << opened.body;
  // The parsed reply is a temporary that ends with this statement, so the id is copied into a
  // string of its own.
  const std::string window(json::parse(opened.body)->at("window").at("id").as_string());

  // The page's event stream is open (its first snapshot came) before the request asks the page.
  std::promise<void> listening;
  // A promise can be set only once and a second `set_value` throws. The flag keeps later looks at
  // the growing body, and the fallback after the stream, from setting it again.
  bool told = false;
  auto events = std::async(std::launch::async, [&] {
    auto reply = fetch_until(shell.base + "/events", {}, [&](const std::string& body) {
      if (!told && !body.empty()) {
        told = true;
        listening.set_value();
      }
      return body.find("files.folder_dialog") != std::string::npos;
    });
    if (!told) listening.set_value();  // a stream that never opened: the checks below say so
    return reply;
  });
  listening.get_future().wait();
  // This request blocks until the dialog is settled, so it runs on a thread of its own while the
  // test goes on to stop the shell.
  auto pick = std::async(std::launch::async, [&] {
    return core(R"({"op":"files.pick_folder","window_id":")" + window + R"(","permission":"f"})");
  });
  // Returns once the dialog's event has reached the stream, so the signal below is sent while the
  // request is still pending. Nothing here ever answers it.
  auto asked = events.get();
  // `pick.get()` and the destructor of a future from `std::async` both wait for the task, so
  // leaving the test with the request still open would hang it.
  if (asked.body.find("files.folder_dialog") == std::string::npos) {
    shell.stop(SIGKILL);  // lets the request go
    FAIL() << "the page was never asked: " << pick.get().body;
  }
  EXPECT_EQ(shell.stop(SIGTERM, std::chrono::seconds(20)), 0) << "the stop waited for the page's answer";
  auto answered = pick.get();
  EXPECT_EQ(answered.status, 200) << answered.body;
  // Cancelling is an ordinary answer with status 200 and no grant, not an error record.
  EXPECT_EQ(answered.body, R"({"op":"files.pick_folder","grant":null})");
}

TEST(BrowserModeExit, BadArgumentsExitTwo) {
  testing::ShellProcess shell;
  EXPECT_FALSE(shell.start({QV_SHELL_BIN, "--bogus"}));
  // `start` reports failure, and the exit code can still be collected afterwards.
  EXPECT_EQ(shell.wait(), 2);
}

}  // namespace
}  // namespace qv::shell

namespace qv::shell {
namespace {

TEST(BrowserModeHost, FeaturesAndTheFolderOfTheEndToEndVariable) {
  test_support::TempDir dir("qv-shell-host");
  std::filesystem::create_directories(dir.path / "picked");
  testing::ShellProcess shell;
  ASSERT_TRUE(shell.start({QV_SHELL_BIN, "--headless", "--data-dir", (dir.path / "data").string()},
                          {"QUORVELLANTA_E2E_PICK_FOLDER=" + (dir.path / "picked").string()}));
  auto r = fetch("POST", shell.base + "/core", {"content-type: application/json"}, "{\"op\":\"state.get\"}");
  auto v = json::parse(r.body);
  ASSERT_TRUE(v);
  const json::Value* f = v->find("snapshot")->find("host_features");
  ASSERT_TRUE(f && f->is_object()) << r.body.substr(0, 300);
  EXPECT_TRUE(f->find("pick_folder")->as_bool());
  EXPECT_TRUE(f->find("app_badges")->as_bool());
  EXPECT_FALSE(f->find("web_view")->as_bool());
  // Only the type is checked here; either value passes.
  EXPECT_TRUE(f->find("pc_files")->is_bool());
  EXPECT_EQ(shell.stop(SIGTERM), 0);
}

// An updater needs an endpoint to ask and a key to check installers with; without either there is none,
// and the status the page shows stays "unavailable" instead of a check that fails every few minutes.
TEST(BrowserModeHost, UpdateStatusIsUnavailableWithoutEndpointsOrKey) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* state;
  };
  // The first case sets no extra variable and is the control: its `idle` shows that `unavailable`
  // in the others comes from the variable they set. The endpoint list in the second is a single
  // space, so a blank list counts as none.
  const Case cases[] = {
      {"loopback endpoint", {}, "idle"},
      {"no endpoint", {"QUORVELLANTA_UPDATE_ENDPOINTS= "}, "unavailable"},
      {"key that does not read", {"QUORVELLANTA_UPDATE_PUBLIC_KEY=bm90IGEga2V5"}, "unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir("qv-shell-updater");
    testing::ShellProcess shell;
    // A process gets its environment when it starts, so each case needs a shell, and a data
    // directory, of its own.
    ASSERT_TRUE(shell.start({QV_SHELL_BIN, "--headless", "--data-dir", dir.path.string()}, c.env));
    auto r = fetch("POST", shell.base + "/core", {"content-type: application/json"}, "{\"op\":\"state.get\"}");
    auto v = json::parse(r.body);
    ASSERT_TRUE(v);
    const json::Value* update = v->find("snapshot")->find("update");
    ASSERT_TRUE(update && update->is_object()) << r.body.substr(0, 300);
    EXPECT_EQ(update->find("state")->as_string(), c.state);
    EXPECT_EQ(shell.stop(SIGTERM), 0);
  }
}

}  // namespace
}  // namespace qv::shell
