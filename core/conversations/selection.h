#pragma once
// Which provider thread a window talks to, recorded as the thread binding in the window's thread
// entry: creating the workspace's thread, switching its profile or model, attaching a chosen thread,
// clearing the binding, and the small reads the other requests need. Every binding write is
// create-only; a bound entry is never overwritten here.

#include <optional>
#include <string>
#include <vector>

#include "core/conversations/context.h"

namespace qv::conv {

struct SwitchedThread {
  ConversationThread thread;
  std::vector<std::string> notices;
};

Result<ConversationThread, CoreError> select_conversation(const ContextEnv& env, const ConversationContext& c,
                                                          const std::string& ns, const std::string& model,
                                                          const std::optional<std::string>& profile);
Result<SwitchedThread, CoreError> switch_conversation(const ContextEnv& env, const ConversationContext& c,
                                                      const std::string& ns, const std::optional<std::string>& profile,
                                                      const std::optional<std::string>& model);
Result<ConversationThread, CoreError> attach_conversation(const ContextEnv& env, const ConversationContext& c,
                                                          const std::string& ns, const std::string& thread_id);
Result<void, CoreError> clear_thread_binding(const ContextEnv& env, const ConversationContext& c);
Result<bool, CoreError> thread_binding_attached(const ContextEnv& env, const ConversationContext& c);
Result<std::optional<ConversationThread>, CoreError> find_thread_by_key(const ConversationContext& c,
                                                                        const std::string& ns);
Result<std::vector<AdoptableConversation>, CoreError> list_adoptable_conversations(
    const ConversationContext& c, const std::optional<ConversationThread>& leave_out);
Result<std::optional<std::string>, CoreError> attached_instructions_text(const ContextEnv& env,
                                                                          const ConversationContext& c);
Result<EnsureThreadRequest, CoreError> build_ensure_thread_request(const ContextEnv& env, const ConversationContext& c,
                                                                   const std::string& model,
                                                                   const std::optional<std::string>& profile);
Result<std::string, CoreError> render_conversation_template(const std::map<std::string, json::Value>& values,
                                                            const ConversationContext& c, std::string_view name);

// The binding object of a thread: by key (the workspace's own thread) or attached (a chosen one).
json::Value by_key_binding(const ConversationContext& c, const std::string& ns, const ConversationThread& t);
json::Value attached_binding(const ConversationContext& c, const std::string& ns, const std::string& chosen,
                             const ConversationThread& t);

}  // namespace qv::conv
