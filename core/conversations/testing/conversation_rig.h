#pragma once
// What the end-to-end tests and the benchmark of conversations share: qv-core as a child process (request
// lines in, output lines out), the fake conversation provider (a Python program on the loopback address),
// and the set-up of an app whose agent section talks to it: the login of its OAuth connection in
// "logins.json", the connection on the local server (through its MCP endpoint), the app and a window.

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/line_program.h"

namespace qv::conv::testing {

namespace fs = std::filesystem;
using json::Value;

// The output of a program run to its end (curl, here), byte for byte.
inline std::string run(std::vector<std::string> argv) {
  test_support::ProgramOptions options;
  options.text_only = true;
  return test_support::run_program(std::move(argv), {}, options).text;
}

// A child process with pipes: lines in, JSON lines out; it dies with the program that started it.
using Child = test_support::LineProgram;

// The options of a child that reads nothing.
inline test_support::ProgramOptions without_input() {
  test_support::ProgramOptions options;
  options.input = false;
  return options;
}

inline bool is_event(const Value& v, std::string_view kind) {
  return v.contains("event") && v.at("event").is_object() && v.at("event").at("event").as_string() == kind;
}
inline bool is_reply(const Value& v, std::string_view op) {
  return v.contains("reply") && v.at("reply").at("op").as_string() == op;
}
inline bool answers(const Value& v, std::string_view op) { return is_reply(v, op) || v.contains("error"); }
inline std::string text_of(const std::optional<Value>& v) { return v ? json::to_string(*v) : "no answer"; }

// The fake provider on a free loopback port.
class FakeProvider {
 public:
  FakeProvider(const fs::path& dir, const std::string& script, const std::string& token)
      : port_file_(dir / "provider.port"),
        child_({"python3", script, port_file_.string(), token}, without_input()) {
    // Its first output line is the port it listens on; a provider that ends before ends the wait.
    auto port = child_.wait_for([](const Value& v) { return v.is_uint(); });
    if (port && port->as_uint() < 65536) port_ = static_cast<int>(port->as_uint());
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  Value control(const std::string& path, const std::optional<Value>& body = std::nullopt) const {
    std::vector<std::string> command{"curl", "-s"};
    if (body) {
      const fs::path file = port_file_.parent_path() / "control-body.json";
      std::ofstream(file, std::ios::trunc) << json::to_string(*body);
      command.insert(command.end(), {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", "@" + file.string()});
    }
    command.push_back(url() + "/control/" + path);
    auto v = json::parse(run(std::move(command)));
    return v ? *v : Value();
  }
  Value state() const { return control("state"); }

 private:
  fs::path port_file_;
  Child child_;
  int port_ = 0;
};

inline constexpr const char* kConnection = "agentconn";

// The login of the provider connection, before the core starts.
inline void write_login(const fs::path& data, const std::string& token) {
  fs::create_directories(data);
  std::ofstream(data / "logins.json") << R"({"agentconn":{"issuer":"http://127.0.0.1:9","client_id":null,)"
                                      << R"("redirect_port":null,"access_token":")" << token
                                      << R"(","refresh_token":null,"expires_at":null}})";
}

// One MCP tool call on the local server.
inline std::string mcp_call(const std::string& server, const std::string& token, const std::string& tool,
                            const Value& args) {
  const std::vector<std::string> headers{"-H", "Authorization: Bearer " + token, "-H", "Accept: application/json, text/event-stream",
                                         "-H", "Content-Type: application/json"};
  const std::string init =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
  std::vector<std::string> first{"curl", "-s", "-D", "-", "-o", "/dev/null"};
  first.insert(first.end(), headers.begin(), headers.end());
  first.insert(first.end(), {"--data-binary", init, server + "/mcp"});
  std::string head = run(std::move(first));
  std::string session;
  for (std::size_t at = 0; at < head.size();) {
    auto end = head.find('\n', at);
    std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.size() > 15 && strncasecmp(line.c_str(), "mcp-session-id:", 15) == 0) {
      session = line.substr(15);
      while (!session.empty() && (session.front() == ' ')) session.erase(0, 1);
      while (!session.empty() && (session.back() == '\r' || session.back() == ' ')) session.pop_back();
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  Value call = Value::object({{"jsonrpc", Value("2.0")}, {"id", Value(1)}, {"method", Value("tools/call")},
                              {"params", Value::object({{"name", Value(tool)}, {"arguments", args}})}});
  std::vector<std::string> second{"curl", "-s"};
  second.insert(second.end(), headers.begin(), headers.end());
  if (!session.empty()) second.insert(second.end(), {"-H", "Mcp-Session-Id: " + session});
  second.insert(second.end(), {"--data-binary", json::to_string(call), server + "/mcp"});
  return run(std::move(second));
}

// The app: an agent section on the connection permission "ai", its thread binding in "thread", a title
// read from the stored "prefs".
inline std::string chat_definition() {
  return R"({"id":"chat","name":"대화","requires":{"blocks":40,"modules":{"storage":1,"agent":3,"connection":2}},)"
      R"("permissions":[{"module":"connection","id":"ai","connection":"agentconn","access":"readwrite","label":"AI"}],)"
      R"("storage":{"entries":[{"id":"thread","key":"thread/{workspace_id}","collection":false,"kind":"json","label":"대화","presentation":"hidden",)"
      R"("schema":{"type":"object","properties":{"connection":{"type":"string"},"namespace":{"type":"string"},"external_key":{"type":"string"},)"
      R"("thread_id":{"type":"string"},"created_at":{"type":"string"},"attached":{"type":"boolean"}}},"default":{}},)"
      R"({"id":"prefs","key":"prefs","collection":false,"kind":"json","label":"설정","presentation":"hidden","schema":{"type":"object","properties":{"title":{"type":"string"}}},"default":{"title":"기본"}}]},)"
      R"("agent":{"protocol":"conversation-v1","permission":"ai","base_path":"/agent","namespace":"chat","profile":"default",)"
      R"("collection":null,"model_order":["m1","m2"],"selected_model":"m3","title_template":{"expr":"$storage.prefs.title & ' {workspace.name}'"},)"
      R"("initial_instruction_template":"{workspace.name}에서 돕습니다","instructions_template":"짧게 답하세요","thread_entry":"thread"},)"
      R"("ui":{"type":"text","value":"x"}})";
}
inline std::string app_import_line(const std::string& definition = chat_definition()) {
  return json::to_string(Value::object({{"op", Value("app.import")}, {"definition_json", Value(definition)}}));
}

// Waits until the link is connected, registers the connection, imports the app and opens a window on
// the first desktop. The window id, or the failure's text.
inline std::optional<std::string> set_up_window(Child& core, const fs::path& data, const std::string& provider_url,
                                                std::string& failure,
                                                const std::string& definition = chat_definition()) {
  auto connected = core.wait_for([](const Value& v) {
    return is_event(v, "state.changed") && v.at("event").at("snapshot").at("link").at("state").as_string() == "connected";
  });
  if (!connected) {
    failure = "the link never turned connected";
    return std::nullopt;
  }
  const std::string server(connected->at("event").at("snapshot").at("link").at("server_url").as_string());
  std::ifstream token_in(data / "local-orchestrator.token");
  std::string token((std::istreambuf_iterator<char>(token_in)), {});
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  const std::string set = mcp_call(server, token, "set_connection",
                                   Value::object({{"name", Value(kConnection)}, {"kind", Value("oauth")},
                                                  {"base_url", Value(provider_url)}, {"writable", Value(true)},
                                                  {"issuer", Value("http://127.0.0.1:9")}}));
  if (set.find("\"isError\":true") != std::string::npos || set.empty()) {
    failure = "set_connection: " + set;
    return std::nullopt;
  }
  core.send(app_import_line(definition));
  auto imported = core.wait_for([](const Value& v) { return answers(v, "app.import"); });
  if (!imported || !imported->contains("reply")) {
    failure = "app.import: " + text_of(imported);
    return std::nullopt;
  }
  core.send(R"({"op":"state.get"})");
  auto state = core.wait_for([](const Value& v) { return is_reply(v, "state.get"); });
  if (!state) {
    failure = "state.get";
    return std::nullopt;
  }
  const std::string desktop(state->at("reply").at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  core.send(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"chat"})");
  auto opened = core.wait_for([](const Value& v) { return answers(v, "window.open"); });
  if (!opened || !opened->contains("reply")) {
    failure = "window.open: " + text_of(opened);
    return std::nullopt;
  }
  return std::string(opened->at("reply").at("window").at("id").as_string());
}

// Sends a request until it is answered with something other than `retry_id` (the connection list may
// reach the core a moment after the server stored it).
inline std::optional<Value> ask(Child& core, const std::string& line, std::string_view op,
                                std::string_view retry_id = "CONV_HTTP_PROVIDER_UNAVAILABLE") {
  for (int i = 0; i < 100; ++i) {
    core.send(line);
    auto answer = core.wait_for([&](const Value& v) { return answers(v, op); });
    if (!answer) return answer;
    if (answer->contains("error") && answer->at("error").is_object() && answer->at("error").contains("id") &&
        answer->at("error").at("id").as_string() == retry_id) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    return answer;
  }
  return std::nullopt;
}

}  // namespace qv::conv::testing
