// The byte envelopes of the page's realtime reads and sends: the first byte picks the operation (lowest
// bit set: a send, else a read), the rest is the body, in which every "@S" becomes the window's current
// session (in a send's head, whose length is then written again). Whatever the body, the answer is either the reply of a read or one of the errors the byte
// forms name, the body is never read past its end, and the window's session stays current.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "core/realtime/realtime_host.h"
#include "core/state/binary_ops.h"
#include "core/state/core.h"
#include "core/state/state_store.h"
#include "contract/core_request/core_request.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

class NullWriter final : public qv::core::StateWriter {
 public:
  qv::Result<void, qv::CoreError> write(const qv::core::CoreState&, qv::core::ChangeMarks) override {
    return qv::Ok();
  }
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

struct World {
  std::unique_ptr<qv::core::Core> core;
  std::shared_ptr<qv::realtime::RealtimeHost> host;
  std::string session;

  World() {
    qv::core::CoreState s;
    qv::registry::App app;
    app.id = "a";
    app.name = "A";
    app.current_version = 1;
    app.created_at = app.updated_at = "2026-01-01T00:00:00Z";
    auto definition = qv::codec::from_text<qv::def::AppDefinition>(
        R"({"id":"a","name":"A","ui":{"type":"text","value":"x"},"requires":{"blocks":13,"modules":{"client":4}},)"
        R"("client":{"runtime":"javascript","entry":{"id":"main","version":1},"realtime_permissions":["live"]}})");
    if (!definition) fail("the app definition does not read", definition.error().message);
    qv::registry::AppVersion version;
    version.app_id = "a";
    version.version = 1;
    version.definition = std::move(*definition);
    version.created_at = "2026-01-01T00:00:00Z";
    s.shared.apps = {app};
    s.shared.app_versions = {version};
    qv::core::AppWindow w;
    w.id = "win";
    w.app_id = "a";
    w.app_version = 1;
    s.shared.windows = {w};
    core = std::make_unique<qv::core::Core>(std::move(s), std::make_unique<NullWriter>());
    host = qv::realtime::attach_realtime(*core);
    qv::core::CoreRequest request = *qv::core_request::read_core_request(
        *qv::json::parse(R"({"op":"connection.realtime.session","window_id":"win"})"));
    auto reply = qv::realtime::handle_realtime_request(*host, std::move(request));
    if (!reply) fail("no session", reply.error().message);
    auto value = qv::json::parse(qv::core_request::write_core_response(*reply));
    session = std::string((*value)["session"].as_string());
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  World& w = world();
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto with_session = [&](std::string text) {
    for (auto at = text.find("@S"); at != std::string::npos; at = text.find("@S", at + w.session.size())) {
      text.replace(at, 2, w.session);
    }
    return text;
  };
  // In a send's head the session comes in before the head's length is written again; a length that
  // lies stays as it came.
  qv::core::Framed parts;
  if (!(data[0] & 1)) {
    body = with_session(body);
  } else if (qv::core::split_framed(body, parts) == qv::core::FrameFault::None) {
    body = qv::core::frame(with_session(std::string(parts.part)), parts.rest);
  }
  qv::core::BinaryRequest r;
  r.operation = (data[0] & 1) ? "connection.realtime.send" : "connection.realtime.read";
  r.window_id = "win";
  r.handle = "h";
  r.body = body;
  auto answer = qv::realtime::realtime_binary_request(*w.host, r);
  static const std::set<std::string> allowed = {"CONN_REALTIME_PACKET_INVALID", "CONN_REALTIME_SESSION_STALE",
                                                "CONN_REALTIME_HANDLE_MISSING"};
  if (answer) fail("an answer without a connection", *answer);
  const std::string id = answer.error().id.value_or("");
  if (!allowed.count(id)) fail("an error the byte forms do not name", id + " " + answer.error().message);
  if ((data[0] & 1) && body.size() < 4 && id != "CONN_REALTIME_PACKET_INVALID") fail("a short envelope read", id);
  // The window's session is untouched by whatever came.
  const std::string read_body = R"({"session":")" + w.session + R"(","after":0})";
  qv::core::BinaryRequest again;
  again.operation = "connection.realtime.read";
  again.window_id = "win";
  again.handle = "h";
  again.body = read_body;
  auto check = qv::realtime::realtime_binary_request(*w.host, again);
  if (check || check.error().id.value_or("") != "CONN_REALTIME_HANDLE_MISSING")
    fail("the session was lost", check ? *check : check.error().id.value_or(""));
  return 0;
}
