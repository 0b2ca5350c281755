#pragma once
// The shared checks that most sections end in: may a value slot stand here, is a named state key or
// permission declared, is a module edition declared, is a document, file or media reference usable,
// may a client action, a file action or a copy-text action stand at its place. Each appends its lines
// ("<place>: <text>") to the problem list and never stops the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/definition/app_definition.h"
#include "contract/definition/document_ref.h"
#include "contract/definition/file_ref.h"
#include "contract/definition/media_ref.h"
#include "contract/validation/check_context.h"
#include "platform/base/result.h"

namespace qv::validation {

// A slot that only takes a literal, a state reference or an expression.
void check_binding_root(CheckContext& cx, const def::Binding& binding, std::string_view pointer);

// A value slot of a block, an action value of the screen, or a window-level slot.
void check_binding(CheckContext& cx, const def::Binding& binding, std::string_view pointer);

// A slot that a block writes back to: a state, client, item or parent-item reference.
void require_output_binding(CheckContext& cx, const def::Binding& binding, std::string_view pointer);

// The variable `name` (with its "$") occurs in the text, not followed by a letter, digit or "_".
bool expression_mentions_variable(std::string_view text, std::string_view name);

// `requires.modules` gives the module at least `minimum`; else one line.
void require_module_version(CheckContext& cx, std::string_view module, std::uint32_t minimum,
                            std::string_view pointer);

// The first permission with the id exists and is of the expected module.
void find_permission_of_module(CheckContext& cx, std::string_view id, std::string_view module,
                               std::string_view pointer);
// find_permission_of_module, then a files permission of scope pc is refused.
void check_permission_ref(CheckContext& cx, std::string_view id, std::string_view module, std::string_view pointer);

void check_document_ref(CheckContext& cx, const std::optional<def::DocumentRef>& ref, std::string_view pointer);
void check_file_ref(CheckContext& cx, const def::FileRef& ref, std::string_view pointer);
void check_state_key_declared(CheckContext& cx, std::string_view key, std::string_view pointer);
void check_media_ref(CheckContext& cx, const def::MediaRef& ref, std::string_view pointer);

// The owner block's pointer when `pointer` is {block}/item_menu/{i}/on_select[/{j}].
std::optional<std::string_view> item_menu_owner(std::string_view pointer);
void check_client_action(CheckContext& cx, std::string_view name, std::string_view pointer, bool file_action);
void check_copy_text_place(CheckContext& cx, std::string_view pointer);

// Success, or the first fault of a template text with {workspace.id} / {workspace.name} placeholders.
Result<void, std::string_view> check_template_placeholders(std::string_view text);

// is_safe_request_path, and no %25, %2e, %2f or %5c in any case.
bool is_safe_url_path(std::string_view path);
// The path is a safe URL path and equals an entry, or begins with an entry of 2+ bytes ending in "/".
bool path_allowed(const std::vector<std::string>& allowed, std::string_view path);

}  // namespace qv::validation
