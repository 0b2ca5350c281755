#pragma once
// What the tests of the data runtime behind the core share: a core that writes no state files, its
// app versions and windows made from definition text, the data runtime attached to it, and requests sent
// as the page sends them, through the dispatcher.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/state/core.h"
#include "core/data_runtime/feature/core_feature.h"
#include "platform/json/value.h"

namespace qv::runtime::test_support {

// Keeps nothing: the tests' cores never write their state.
class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

// Version `version` of the app `app_id` read from definition text (the test fails when it does not read).
registry::AppVersion app_version(std::string_view app_id, std::string_view definition, std::uint32_t version = 1);

// A window on version 1 of `app_id`, with its window state and desktop.
core::AppWindow app_window(std::string_view id, std::string_view app_id, std::map<std::string, json::Value> state = {},
                           std::string_view desktop_id = {});

// Adds the workspace and desktop of the first window where the state lacks them (as the core's start-up
// does for an empty state), so that the window counts as shown.
void add_shown_desktop(core::CoreState& state);

// One request text as the page sends it, run through the dispatcher; the reply as the page reads it.
// A request that does not read fails the test and answers "null".
Result<json::Value, CoreError> run_request(core::Core& core, std::string_view text);

// The data runtime's options without the ticker: sources load only when asked.
DataRuntimeOptions without_ticker();

// A core over `state` that writes nothing. Whatever must be set before the runtime starts (host, link,
// data folder, event sinks) is set on `core`; then attach() starts the runtime. The core is shut down
// when the harness goes, or earlier by shut_down().
class RuntimeCore {
 public:
  explicit RuntimeCore(core::CoreState state = {});
  ~RuntimeCore();
  RuntimeCore(const RuntimeCore&) = delete;
  RuntimeCore& operator=(const RuntimeCore&) = delete;

  void attach(DataRuntimeOptions options = without_ticker(), std::optional<https::TestSeam> seam = std::nullopt);
  void shut_down();
  Result<json::Value, CoreError> request(std::string_view text) { return run_request(*core, text); }

  std::unique_ptr<core::Core> core;
  std::shared_ptr<DataRuntimeFeature> feature;
};

}  // namespace qv::runtime::test_support
