#pragma once
// The sections of the semantic check, each appending its lines in its own order: permissions and
// opens, storage and agent, shortcuts and translations, worker, sources and streams, client.

#include "contract/validation/check_context.h"

namespace qv::validation {

void check_permissions_and_opens(CheckContext& cx);
void check_storage_and_agent(CheckContext& cx);
void check_shortcuts_and_messages(CheckContext& cx);
// `ui_has_worker_action`: some action list of the app holds a worker action.
void check_worker(CheckContext& cx, bool ui_has_worker_action);
void check_sources_and_streams(CheckContext& cx);
void check_client(CheckContext& cx);

// A store source's value slots with their names, in order.
std::vector<std::pair<std::string_view, const def::Binding*>> store_source_slots(const def::StoreSource& source);

// The value a slot starts from as far as the definition tells, or nothing.
std::optional<json::Value> binding_initial_value(const def::Binding& binding, const def::AppDefinition& definition);

}  // namespace qv::validation
