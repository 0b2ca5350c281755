/*
 * Asks a conversation's provider for models, profiles or thread items and turns the JSON answers
 * into typed replies. A lookup builds its path first, so a refused path ends it before anything is
 * sent; a shared helper then performs the GET and decodes the body through the descriptions below.
 * An absent answer travels up as an empty optional, and the lookup that asked gives it its own
 * error. Lookups that own their connection release it when they return.
 */
#include "core/data_runtime/conversation_lookups.h"

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"

namespace qv::runtime {

namespace {

using codec::FieldOpts;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;

FieldOpts always() { return FieldOpts{.presence = Presence::Required}; }
FieldOpts nullable() { return FieldOpts{.presence = Presence::Optional}; }

// The reply of a GET read as `T`: none for a 404, CONV_HTTP_RESPONSE_INVALID for a body that is not one.
template <class T>
Result<std::optional<T>, CoreError> get_reply(ConversationConnection& connection, const std::string& path,
                                              const std::map<std::string, std::string>& query) {
  // Two outcomes stay apart here: a failed request returns at once with the connection's error,
  // while an empty body is passed on for the caller to name.
  QV_TRY_ASSIGN(std::optional<json::Value> body, connection.get(path, query));
  if (!body) return std::optional<T>();
  auto reply = codec::from_value<T>(*body);
  // The decoder's text is kept in the error, together with the connection's name, to show what did
  // not match.
  if (!reply) return Err(err_conv_http_response_invalid(connection.name(), reply.error().text()));
  return std::optional<T>(std::move(*reply));
}

}  // namespace

const TypeDesc& qv_describe(const ModelsReply*) {
  // Built on the first call and then shared. Initialisation of a local static is thread-safe,
  // which matters because lookups may run on several threads. The pointer parameter only selects
  // the overload and is not read.
  static const TypeDesc d =
      Record<ModelsReply>("ModelsReply").field<&ModelsReply::models>("models", always()).lenient().build();
  return d;
}

const TypeDesc& qv_describe(const ProfilesReply*) {
  static const TypeDesc d =
      Record<ProfilesReply>("ProfilesReply").field<&ProfilesReply::profiles>("profiles", always()).lenient().build();
  return d;
}

const TypeDesc& qv_describe(const ThreadItemsReply*) {
  // `cursor` is required even when `items` is empty; `next_before` may be absent, so code using a
  // reply has to test it.
  static const TypeDesc d = Record<ThreadItemsReply>("ThreadItemsReply")
                                .field<&ThreadItemsReply::items>("items", always())
                                .field<&ThreadItemsReply::cursor>("cursor", always())
                                .field<&ThreadItemsReply::next_before>("next_before", nullable())
                                .lenient()
                                .build();
  return d;
}

Result<std::vector<json::Value>, CoreError> conversation_models_lookup(std::unique_ptr<ConversationConnection> connection,
                                                                       std::string profile_id) {
  const std::map<std::string, std::string> query = {{"profile", std::move(profile_id)}};
  QV_TRY_ASSIGN(std::string path, connection->request_url({"models"}));
  QV_TRY_ASSIGN(std::optional<ModelsReply> reply, get_reply<ModelsReply>(*connection, path, query));
  if (!reply) return Err(err_conv_conversation_models_missing());
  // The explicit move is needed: a member of a local is not moved implicitly on return, and the
  // whole list would be copied.
  return std::move(reply->models);
}

Result<ThreadItemsReply, CoreError> conversation_items_lookup(std::unique_ptr<ConversationConnection> connection,
                                                              std::optional<std::string> thread_id) {
  // A conversation without a thread succeeds with no items, an empty cursor and no `next_before`.
  // The connection is not used.
  if (!thread_id) return ThreadItemsReply{};
  return fetch_thread_items(*connection, *thread_id, std::nullopt);
}

Result<std::vector<json::Value>, CoreError> conversation_profiles_lookup(
    std::unique_ptr<ConversationConnection> connection) {
  QV_TRY_ASSIGN(std::string path, connection->request_url({"profiles"}));
  // The empty map means that no query parameters are sent.
  QV_TRY_ASSIGN(std::optional<ProfilesReply> reply, get_reply<ProfilesReply>(*connection, path, {}));
  if (!reply) return Err(err_conv_conversation_profiles_missing());
  return std::move(reply->profiles);
}

Result<ThreadItemsReply, CoreError> fetch_thread_items(ConversationConnection& connection, const std::string& thread_id,
                                                       const std::optional<std::string>& before) {
  std::map<std::string, std::string> query = {{"limit", "200"}};
  // Without `before` the parameter is left out altogether rather than sent empty, which is how the
  // first page is asked for.
  if (before) query.emplace("before", *before);
  // The thread id is handed over as a segment of its own, leaving it to the connection to form the
  // path or refuse it.
  QV_TRY_ASSIGN(std::string path, connection.request_url({"threads", thread_id, "items"}));
  QV_TRY_ASSIGN(std::optional<ThreadItemsReply> reply, get_reply<ThreadItemsReply>(connection, path, query));
  if (!reply) return Err(err_conv_conversation_history_not_found(thread_id));
  return std::move(*reply);
}

}  // namespace qv::runtime
