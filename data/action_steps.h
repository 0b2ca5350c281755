#pragma once
// Action steps as the core runs them: one step of an event's action slot, its bindings evaluated
// over the window's data and the results that must have a fixed form checked. Nothing is changed;
// the step comes back as a plain record with values in place of bindings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/definition/enums.h"
#include "contract/error/core_error.h"
#include "data/action_step_context.h"
#include "data/check_failure.h"
#include "data/definition_index.h"
#include "data/expression_input.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::data {

struct SetStateStep {
  std::string key;
  json::Value value;
  bool operator==(const SetStateStep&) const = default;
};
struct RefreshStep {
  std::vector<std::string> sources;  // empty: every source
  bool wait = true;
  bool operator==(const RefreshStep&) const = default;
};
struct CallStep {
  std::string permission;
  def::HttpMethod method = def::HttpMethod::Get;
  std::string path;
  std::map<std::string, std::string> query;
  std::optional<json::Value> body;
  bool operator==(const CallStep&) const = default;
};
struct SetStorageStep {
  std::string entry;
  std::optional<std::string> doc;
  json::Value value;
  bool operator==(const SetStorageStep&) const = default;
};
struct WorkerStep {
  std::string action;
  std::optional<json::Value> args;
  bool operator==(const WorkerStep&) const = default;
};
struct StoreAllowServerStep {
  std::string permission;
  json::Value server;
  bool operator==(const StoreAllowServerStep&) const = default;
};
struct StoreInstallStep {
  std::string permission;
  json::Value server;
  json::Value id;
  json::Value release;
  bool replace = false;
  bool operator==(const StoreInstallStep&) const = default;
};
struct StoreRemoveStep {
  std::string permission;
  json::Value id;
  bool allow_custom = false;
  bool operator==(const StoreRemoveStep&) const = default;
};
struct ShellOpenStep {
  std::string app_id;  // never empty
  bool operator==(const ShellOpenStep&) const = default;
};
struct ShellAddShortcutStep {
  std::string app_id;  // never empty
  bool operator==(const ShellAddShortcutStep&) const = default;
};
struct ShellImportStep {
  bool operator==(const ShellImportStep&) const = default;
};

using CoreActionStep = std::variant<SetStateStep, RefreshStep, CallStep, SetStorageStep, WorkerStep,
                                    StoreAllowServerStep, StoreInstallStep, StoreRemoveStep, ShellOpenStep,
                                    ShellAddShortcutStep, ShellImportStep>;

namespace reason {
inline constexpr std::string_view kNoAction = "없는 동작입니다";
inline constexpr std::string_view kNoStep = "없는 동작 단계입니다";
inline constexpr std::string_view kClientStep = "클라이언트 동작은 코어에서 실행할 수 없습니다";
inline constexpr std::string_view kPathNotString = "경로는 문자열이어야 합니다";
inline constexpr std::string_view kBadRequestPath = "올바르지 않은 연결 경로입니다";
inline constexpr std::string_view kDocStateNotString = "set_storage doc 상태는 문자열이어야 합니다";
}  // namespace reason

// Step `step` of the action slot at `action_path`, resolved over the window's data. Every reason
// becomes DATA_ACT_STEP_INVALID naming the path; an app id that is not a non-empty string gives
// DATA_SHELL_OPEN_APP_ID_INVALID / DATA_SHELL_SHORTCUT_APP_ID_INVALID unchanged.
Result<CoreActionStep, CoreError> validate_action_steps(const DefinitionIndex& index, std::string_view action_path,
                                                       std::uint64_t step, const ActionStepContext& context);

// The app id of a shell.open step, evaluated under "<step path>/shell.open/app_id".
Result<std::string, CheckFailure> evaluate_shell_open_app_id(const DefinitionIndex& index, const def::Binding& app_id,
                                                             std::string_view step_path, const JsonMap& state,
                                                             const ExpressionInput& input);
// The same for shell.add_shortcut, under "<step path>/shell.add_shortcut/app_id".
Result<std::string, CheckFailure> evaluate_shell_shortcut_app_id(const DefinitionIndex& index,
                                                                 const def::Binding& app_id,
                                                                 std::string_view step_path, const JsonMap& state,
                                                                 const ExpressionInput& input);

// Under "<step path>/worker/args" and "<step path>/call/body".
Result<json::Value, std::string> evaluate_worker_args(const DefinitionIndex& index, const def::Binding& args,
                                                      std::string_view step_path, const JsonMap& state,
                                                      const ExpressionInput& input);
Result<json::Value, std::string> evaluate_call_body(const DefinitionIndex& index, const def::Binding& body,
                                                    std::string_view step_path, const JsonMap& state,
                                                    const ExpressionInput& input);

// A JSON string gives its text (possibly empty); anything else "경로는 문자열이어야 합니다".
Result<std::string, std::string> path_string_from_value(json::Value value);

}  // namespace qv::data
