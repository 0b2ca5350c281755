/*
 * Builds a core in memory for the data runtime's tests and drives it with request text. Definition
 * text and window values become core state, which RuntimeCore moves into a new core; the data
 * runtime starts on that core only when attach() runs. Request text is parsed, wrapped as a call's
 * arguments, dispatched, and the written reply is parsed back into JSON.
 */
#include "core/data_runtime/tests/core_harness.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "platform/json/reader.h"

namespace qv::runtime::test_support {

registry::AppVersion app_version(std::string_view app_id, std::string_view definition, std::uint32_t version) {
  registry::AppVersion v;
  v.app_id = std::string(app_id);
  v.version = version;
  auto read = codec::from_text<def::AppDefinition>(definition);
  // EXPECT records the failure without leaving the function, so text that does not read still
  // returns a version, with its definition left at the default.
  EXPECT_TRUE(read) << app_id << ": " << (read ? "" : read.error().rendered());
  if (read) v.definition = std::move(*read);
  return v;
}

core::AppWindow app_window(std::string_view id, std::string_view app_id, std::map<std::string, json::Value> state,
                           std::string_view desktop_id) {
  core::AppWindow w;
  w.id = std::string(id);
  w.app_id = std::string(app_id);
  w.app_version = 1;
  w.desktop_id = std::string(desktop_id);
  w.state = std::move(state);
  return w;
}

void add_shown_desktop(core::CoreState& state) {
  // With no windows the id is empty, and a desktop with that empty id is looked up and added if
  // absent.
  const std::string desktop_id = state.shared.windows.empty() ? std::string() : state.shared.windows.front().desktop_id;
  std::string workspace_id = "ws-test";
  bool have_desktop = false;
  for (const auto& d : state.shared.desktops)
    if (d.id == desktop_id) {
      // An existing desktop names its own workspace, which then replaces "ws-test" as the one to
      // look up or add.
      workspace_id = d.workspace_id;
      have_desktop = true;
    }
  bool have_workspace = false;
  for (const auto& w : state.shared.workspaces) have_workspace = have_workspace || w.id == workspace_id;
  if (!have_workspace) state.shared.workspaces.push_back(layout::Workspace{workspace_id, "작업 공간", "", ""});
  if (have_desktop) return;
  layout::Desktop d;
  d.id = desktop_id;
  d.workspace_id = workspace_id;
  d.name = "데스크톱 1";
  state.shared.desktops.push_back(std::move(d));
}

Result<json::Value, CoreError> run_request(core::Core& core, std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed) << "not JSON: " << text;
  if (!parsed) return json::Value();
  json::Value args = json::Value::object({{"request", std::move(*parsed)}});
  auto request = core_request::read_core_request_call(&args);
  EXPECT_TRUE(request) << text << ": " << (request ? "" : request.error());
  if (!request) return json::Value();
  QV_TRY_ASSIGN(auto reply, core::run_core_request(core, std::move(*request)));
  return *json::parse(core_request::write_core_response(reply));
}

DataRuntimeOptions without_ticker() {
  DataRuntimeOptions options;
  options.ticker = false;
  return options;
}

RuntimeCore::RuntimeCore(core::CoreState state)
    : core(std::make_unique<core::Core>(std::move(state), std::make_unique<NullWriter>())) {}

RuntimeCore::~RuntimeCore() { shut_down(); }

void RuntimeCore::attach(DataRuntimeOptions options, std::optional<https::TestSeam> seam) {
  feature = attach_data_runtime(*core, std::move(options), std::move(seam));
}

void RuntimeCore::shut_down() {
  // A second call returns here, so the destructor can follow an explicit shut_down(). request()
  // dereferences the core and must come before either.
  if (!core) return;
  core->shut_down();
  core.reset();
}

}  // namespace qv::runtime::test_support
