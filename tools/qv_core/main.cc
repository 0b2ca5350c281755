// qv-core: the core without the front end.
//   qv-core [--data-dir DIR] [--device-name NAME] [--web-origin ORIGIN] [--no-server]
// Starts the local server (unless --no-server) and then the core in this process, as the shell's set-up
// does, with ORIGIN as the origin of the pages (default http://127.0.0.1, the shell's scheme and host;
// the shell adds its page port). Addresses the core opens go to the desktop's default handler; every
// picker answers as cancelled. It reads one request per line from standard input and writes one JSON line per output:
//   {"reply":{...}}        the reply of a request, in request order (requests run one after the other,
//                          except answers to the core's questions, which run at once)
//   {"error":{...}}        the failure of a request (the error record: id, code, message, details)
//   {"error":"..."}        a line that is not a request (the text the page would get back)
//   {"event":{...}}        every event the core publishes ("event" names its kind)
// A request line is either the request itself ({"op":...}) or the `core` command's arguments
// ({"request":{...}}). Blank lines are skipped. End of input shuts the core down (pending state written)
// and then the server; exit 0. A failed start prints the reason on standard error and exits 1; bad
// arguments exit 2.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/core_request/core_request.h"
#include "core/connections/connections_feature.h"
#include "core/features/core_features.h"
#include "core/features/share_bridge.h"
#include "core/linking/linking_feature.h"
#include "core/sharing/sharing_feature.h"
#include "core/entry/dispatch.h"
#include "core/entry/startup.h"
#include "orchestrator/mcp/authoring_guide.h"
#include "orchestrator/server/embedded.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/process/file_size_limit.h"
#include "platform/process/folder_lock.h"
#include "tools/qv_core/request_lines.h"
#include "tools/qv_core/tool_host.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: qv-core [--data-dir DIR] [--device-name NAME] [--web-origin ORIGIN] [--no-server]\n");
  return 2;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::mutex out_mu;

void emit(std::string_view key, const qv::json::Value& v) {
  qv::json::Value line = qv::json::Value::object();
  line.append_member(key, v);
  std::string text = qv::json::to_string(line);
  text += '\n';
  std::lock_guard lock(out_mu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

qv::json::Value error_value(const qv::CoreError& e) {
  qv::json::Value v;
  qv::codec::to_value(e, v);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  qv::process::fail_writes_past_the_file_size_limit();
  std::string data_dir, device_name;
  std::string web_origin = "http://127.0.0.1";
  bool server = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--data-dir" || arg == "--device-name") && i + 1 < argc) {
      std::string value = argv[++i];
      if (value.empty()) return usage();
      (arg == "--data-dir" ? data_dir : device_name) = value;
    } else if (arg == "--web-origin" && i + 1 < argc) {
      web_origin = argv[++i];
      if (!qv::tool::is_web_origin(web_origin)) {
        std::fprintf(stderr, "qv-core: --web-origin takes an origin such as http://127.0.0.1:8080, not \"%s\"\n",
                     web_origin.c_str());
        return 2;
      }
    } else if (arg == "--no-server") {
      server = false;
    } else {
      return usage();
    }
  }
  if (data_dir.empty()) {
    std::string xdg = env("XDG_DATA_HOME"), home = env("HOME");
    if (!xdg.empty()) data_dir = (std::filesystem::path(xdg) / "quorvellanta").string();
    else if (!home.empty()) data_dir = (std::filesystem::path(home) / ".local/share/quorvellanta").string();
    else {
      std::fprintf(stderr, "qv-core: neither XDG_DATA_HOME nor HOME is set; pass --data-dir\n");
      return 1;
    }
  }
  if (device_name.empty()) device_name = env("HOSTNAME");
  if (device_name.empty()) device_name = "quorvellanta";

  std::filesystem::path dir(data_dir);
  // One program at a time on a data folder: a second one would overwrite what the first one answered.
  auto lock = qv::process::FolderLock::take(dir);
  if (!lock) {
    std::fprintf(stderr, "qv-core: %s\n", lock.error().c_str());
    return 1;
  }
  qv::core::CoreStartConfig config;
  config.data_dir = dir;
  config.device_name = device_name;
  config.web_origin = web_origin;

  std::unique_ptr<qv::orch::EmbeddedOrchestrator> local;
  if (server) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto started = qv::orch::start_embedded_orchestrator(dir / "local-orchestrator.db",
                                                         dir / "local-orchestrator.token", device_name);
    if (!started) {
      std::fprintf(stderr, "qv-core: the local server did not start: %s\n", started.error().c_str());
      return 1;
    }
    local = std::move(*started);
    config.local_server = qv::core::LocalServerInfo{local->url, local->device_id, local->token};
  }

  qv::linking::LinkSettings link_settings;
  link_settings.device_name = device_name;
  if (config.local_server)
    link_settings.local_server =
        qv::linking::LocalServer{config.local_server->url, config.local_server->device_id, config.local_server->token};
  auto started = qv::core::core_start(std::move(config), std::make_shared<qv::tool::ToolHost>());
  if (!started) {
    // The message says what failed; its details say why (the system's text: what ran short).
    std::string why;
    for (const auto& detail : started.error().details) why += (why.empty() ? " (" : "; ") + detail;
    if (!why.empty()) why += ")";
    std::fprintf(stderr, "qv-core: %s%s\n", started.error().message.c_str(), why.c_str());
    if (local) local->stop();
    return 1;
  }
  auto core = std::move(*started);
  const qv::core::CoreFeatures features = qv::core::attach_core_features(*core, web_origin);
  auto linking = qv::linking::attach_linking(*core, std::move(link_settings));
  auto sharing = qv::sharing::attach_sharing(*core);
  features.conversations->set_share(qv::core::conversation_share(*core, sharing));
  // Connections after the data runtime: it keeps the runtime's client blob handler for what it does not answer.
  qv::connections::ConnectionsOptions connection_options;
  connection_options.device_name = device_name;
  connection_options.guide = std::string(qv::mcp_tools::authoring_guide());
  connection_options.share_source = qv::core::client_share_source(*core, sharing);
  auto connections = qv::connections::attach_connections(*core, std::move(connection_options));
  // A thread the system did not give while the features were set up stops the start.
  if (auto failure = core->start_failure()) {
    std::fprintf(stderr, "qv-core: %s\n", failure->c_str());
    core->shut_down();
    core.reset();
    if (local) local->stop();
    return 1;
  }
  core->events().add_event_sink([](const qv::core::CoreEvent& e) { emit("event", qv::core::event_value(e)); });

  // Requests run in line order on one worker; the answers a person gives run at once, so a request
  // that waits for one never holds up its line. Outputs go out in line order either way.
  auto started_lines = qv::tool::RequestLines::start([](const std::string& key, const std::string& value_text) {
    auto value = qv::json::parse(value_text);
    emit(key, value ? *value : qv::json::Value(value_text));
  });
  if (!started_lines) {
    std::fprintf(stderr, "qv-core: the request lines cannot be run: %s\n", started_lines.error().c_str());
    core->shut_down();
    core.reset();
    if (local) local->stop();
    return 1;
  }
  qv::tool::RequestLines& lines = **started_lines;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::uint64_t place = lines.reserve();
    // Every repeated member kept: a field given twice is refused, not taken last.
    auto parsed = qv::json::parse(line, qv::json::Duplicates::KeepAll);
    if (!parsed) {
      lines.fulfil(place, "error",
                   qv::json::to_string(qv::json::Value("invalid args `request` for command `core`: " + parsed.error().message())));
      continue;
    }
    const qv::json::Value& value = *parsed;
    qv::json::Value args;
    if (value.is_object() && !value.contains("op") && value.contains("request")) args = value;
    else args = qv::json::Value::object({{"request", value}});
    auto request = qv::core_request::read_core_request_text_call(args);
    if (!request) {
      lines.fulfil(place, "error", qv::json::to_string(qv::json::Value(request.error())));
      continue;
    }
    const bool answer = qv::tool::carries_an_answer(request->op());
    auto job = [&core, &lines, place, request = std::make_shared<qv::core_request::CoreRequest>(std::move(*request))] {
      auto reply = qv::core::run_core_request(*core, std::move(*request));
      if (!reply) lines.fulfil(place, "error", qv::json::to_string(error_value(reply.error())));
      else lines.fulfil(place, "reply", qv::core_request::write_core_response(*reply));
    };
    if (answer) lines.run_now(std::move(job));
    else lines.queue(std::move(job));
  }
  // A request still waiting after the rest is done waits for an answer no line can bring: the shutdown
  // ends such waits (a withdrawn question is a no), and what that request changed is written after it.
  bool shut_early = false;
  lines.finish(std::chrono::seconds(10), [&] {
    shut_early = true;
    core->shut_down();
  });
  if (shut_early) {
    if (auto r = core->flush_state_now(); !r) std::fprintf(stderr, "상태를 저장할 수 없습니다: %s\n", r.error().message.c_str());
  }
  core->shut_down();
  core.reset();
  if (local) local->stop();
  return 0;
}
