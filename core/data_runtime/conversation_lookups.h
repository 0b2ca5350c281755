#pragma once
// The three lookups behind "conversation.get": the models of the selected profile, the items of the
// current thread and the list of profiles. Each blocks on the provider, owns its own connection and is
// meant to run on a thread of its own; none retries or replaces an error of the connection, the only
// errors made here are the "missing" ones for a provider that answers 404 to "models" or "profiles".

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::runtime {

// The provider connection of a conversation as the lookups use it.
class ConversationConnection {
 public:
  virtual ~ConversationConnection() = default;
  // The connection's name, as messages show it.
  virtual std::string name() const = 0;
  // The request path of `segments` under the connection's base path, or why it may not be asked.
  virtual Result<std::string, CoreError> request_url(const std::vector<std::string>& segments) const = 0;
  // A GET of `path` with `query`: the JSON body of an answer from 200 to 299, none for a 404, or the error
  // of the request (it could not be sent, another status, a body that cannot be read).
  virtual Result<std::optional<json::Value>, CoreError> get(const std::string& path,
                                                            const std::map<std::string, std::string>& query) = 0;
};

// The provider's records pass through as it wrote them.
struct ModelsReply {
  std::vector<json::Value> models;
};
const codec::TypeDesc& qv_describe(const ModelsReply*);
struct ProfilesReply {
  std::vector<json::Value> profiles;
};
const codec::TypeDesc& qv_describe(const ProfilesReply*);
struct ThreadItemsReply {
  std::vector<json::Value> items;
  std::string cursor;
  std::optional<std::string> next_before;
  bool operator==(const ThreadItemsReply&) const = default;
};
const codec::TypeDesc& qv_describe(const ThreadItemsReply*);

// GET "models" with the query profile = `profile_id`; a 404 gives CONV_CONVERSATION_MODELS_MISSING.
Result<std::vector<json::Value>, CoreError> conversation_models_lookup(std::unique_ptr<ConversationConnection> connection,
                                                                       std::string profile_id);
// Without a thread id nothing is sent and the reply is empty; otherwise the thread's first page of items.
Result<ThreadItemsReply, CoreError> conversation_items_lookup(std::unique_ptr<ConversationConnection> connection,
                                                              std::optional<std::string> thread_id);
// GET "profiles"; a 404 gives CONV_CONVERSATION_PROFILES_MISSING.
Result<std::vector<json::Value>, CoreError> conversation_profiles_lookup(
    std::unique_ptr<ConversationConnection> connection);

// GET "threads"/{thread id}/"items" with limit 200 and, when given, the "before" cursor; a 404 gives
// CONV_CONVERSATION_HISTORY_NOT_FOUND naming the thread.
Result<ThreadItemsReply, CoreError> fetch_thread_items(ConversationConnection& connection, const std::string& thread_id,
                                                       const std::optional<std::string>& before);

}  // namespace qv::runtime
