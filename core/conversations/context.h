#pragma once
// A window's conversation context, rebuilt for every request (or from the snapshot a pending send
// keeps): the definition the window shows, its agent section, the provider transport, the window's
// app storage access through the link, and its workspace. On top of it: the agent values evaluated
// over the app storage they read, the checks that turn them into texts, and the window's saved
// thread found through the thread binding in app storage.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/layout/layout_records.h"
#include "contract/storage/storage_records.h"
#include "contract/conversations/records.h"
#include "core/conversations/transport.h"
#include "core/state/core.h"

namespace qv::conv {

struct StorageAccess {
  core::LinkFile link;
  std::string app_id;
  std::string workspace_id;
};

struct ConversationContext {
  std::shared_ptr<const def::AppDefinition> definition;
  ConversationTransport connection;
  StorageAccess storage;
  def::AgentProvider agent;
  layout::Workspace workspace;
};

using Revisions = std::map<std::string, std::optional<std::string>>;
struct ContextValues {
  std::map<std::string, json::Value> values;
  Revisions revisions;
};
using ValuePair = std::pair<std::string, def::Binding>;

// What the context operations need of the feature.
struct ContextEnv {
  core::Core& core;
  TransportParts parts;
};

Result<ConversationContext, CoreError> resolve_conversation_context(const ContextEnv& env, std::string_view window_id);
Result<ConversationContext, CoreError> restore_conversation_context(const ContextEnv& env, const ContextSnapshot& s);
ContextSnapshot snapshot_conversation_context(const ConversationContext& c);

Result<ContextValues, CoreError> evaluate_agent_values(const ContextEnv& env, const ConversationContext& c,
                                                       const std::vector<ValuePair>& pairs);
Result<std::map<std::string, json::Value>, CoreError> evaluate_agent_value_map(const ContextEnv& env,
                                                                                const ConversationContext& c,
                                                                                const std::vector<ValuePair>& pairs);
Result<std::string, CoreError> resolve_context_namespace(const ContextEnv& env, const ConversationContext& c);

Result<std::string, CoreError> context_text_value(const std::map<std::string, json::Value>& values, std::string_view name);
Result<std::string, CoreError> required_context_text(const std::map<std::string, json::Value>& values,
                                                     std::string_view name);
Result<std::optional<std::string>, CoreError> optional_context_collection(const std::map<std::string, json::Value>& values);

Result<std::optional<ConversationThread>, CoreError> resolve_saved_thread(const ContextEnv& env,
                                                                          const ConversationContext& c,
                                                                          const std::string& ns);
Query thread_key_query(const ConversationContext& c, const std::string& ns);
Result<std::vector<ConversationModel>, CoreError> fetch_context_models(const ConversationContext& c,
                                                                       const std::optional<std::string>& profile);

// App storage through the link (any failure mapped as storage requests map it).
Result<storage::StorageReadReply, CoreError> read_storage_item(const ContextEnv& env, const StorageAccess& a,
                                                               std::string_view entry);
Result<storage::StorageListReply, CoreError> list_storage_items(const ContextEnv& env, const StorageAccess& a);
Result<void, CoreError> write_storage_item(const ContextEnv& env, const StorageAccess& a, std::string_view entry,
                                           const json::Value& content, const std::optional<std::string>& expected);
Result<void, CoreError> reset_storage_item(const ContextEnv& env, const StorageAccess& a, std::string_view entry,
                                           const std::optional<std::string>& expected);

// Every occurrence of "{workspace.id}", then of "{workspace.name}", filled.
std::string fill_workspace_placeholders(std::string text, const layout::Workspace& w);

// Unicode white space at both ends only.
bool is_blank_text(std::string_view s);

}  // namespace qv::conv
