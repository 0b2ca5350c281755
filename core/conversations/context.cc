/*
 * Builds the context a conversation runs in, either from a live window or from a snapshot, and
 * answers questions against it: agent values, the saved thread and the list of models. A context
 * joins the agent definition, a provider connection and access to one app's storage in one
 * workspace, and the later functions take it as given. Agent bindings are evaluated by first
 * fetching the storage entries their expressions refer to. The resulting namespace, together with
 * the workspace id, is the key under which the saved thread is looked up at the provider. Failures
 * come back as CoreError results, while a conversation with no saved thread is an empty optional.
 */
#include "core/conversations/context.h"

#include <algorithm>
#include <set>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/expression_refs.h"
#include "core/apps/app_badges.h"
#include "core/data_runtime/feature/app_storage.h"
#include "core/state/readiness.h"
#include "data/definition_index.h"
#include "data/expression_eval.h"
#include "data/expression_input.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::conv {

namespace {

// Replaces left to right in a single pass. `from` must not be empty: an empty pattern matches at
// every position, so the loop would not end.
std::string find_replace(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Steps over the inserted text, so a replacement that contains the pattern is not expanded
    // again: "a" to "aa" in "aba" gives "aabaa" and stops.
    at += to.size();
  }
  return text;
}

// Turns a reply that does not decode as T into a storage read error carrying the decoder's text,
// so callers see one error type for transport and format failures.
template <class T>
Result<T, CoreError> read_reply_text(const std::string& body) {
  auto r = codec::from_text<T>(body);
  if (!r) return Err(err_storage_server_request_read_failed(r.error().text()));
  return std::move(*r);
}

// Shared by the four storage calls below, so a failed request is mapped the same way in each, with
// the link it was made on.
CoreError storage_error(const ContextEnv& env, const StorageAccess& a, const core::RegistryError& e) {
  return runtime::map_storage_registry_error(env.core, a.link, e);
}

}  // namespace

bool is_blank_text(std::string_view s) { return text::is_unicode_blank(s); }

// The id goes in before the name, so a workspace name that happens to contain "{workspace.id}"
// stays as typed.
std::string fill_workspace_placeholders(std::string text, const layout::Workspace& w) {
  text = find_replace(std::move(text), "{workspace.id}", w.id);
  return find_replace(std::move(text), "{workspace.name}", w.name);
}

// An entry that was never written is told apart by the reply's `exists` field, which
// resolve_saved_thread checks before it looks at the content.
Result<storage::StorageReadReply, CoreError> read_storage_item(const ContextEnv& env, const StorageAccess& a,
                                                               std::string_view entry) {
  auto got = env.core.registry().storage_request(a.link.server_url, a.link.token, "GET", a.app_id,
                                                 "items/" + std::string(entry), a.workspace_id, std::nullopt,
                                                 std::nullopt);
  if (!got) return Err(storage_error(env, a, got.error()));
  return read_reply_text<storage::StorageReadReply>(*got);
}

Result<storage::StorageListReply, CoreError> list_storage_items(const ContextEnv& env, const StorageAccess& a) {
  auto got = env.core.registry().storage_request(a.link.server_url, a.link.token, "GET", a.app_id, "items",
                                                 a.workspace_id, std::nullopt, std::nullopt);
  if (!got) return Err(storage_error(env, a, got.error()));
  return read_reply_text<storage::StorageListReply>(*got);
}

// The reply body is dropped on success, so a caller that needs the new revision has to read the
// entry again.
Result<void, CoreError> write_storage_item(const ContextEnv& env, const StorageAccess& a, std::string_view entry,
                                           const json::Value& content, const std::optional<std::string>& expected) {
  json::Value body = json::Value::object();
  body.append_member("content", content);
  // The member is sent even without an expected revision, as an explicit null rather than being
  // left out.
  body.append_member("expected_revision", expected ? json::Value(*expected) : json::Value());
  auto got = env.core.registry().storage_request(a.link.server_url, a.link.token, "PUT", a.app_id,
                                                 "items/" + std::string(entry), a.workspace_id, std::nullopt, body);
  if (!got) return Err(storage_error(env, a, got.error()));
  return Ok();
}

// Sends the expected revision in the body of the DELETE, in the same form as a write, null
// included.
Result<void, CoreError> reset_storage_item(const ContextEnv& env, const StorageAccess& a, std::string_view entry,
                                           const std::optional<std::string>& expected) {
  json::Value body = json::Value::object();
  body.append_member("expected_revision", expected ? json::Value(*expected) : json::Value());
  auto got = env.core.registry().storage_request(a.link.server_url, a.link.token, "DELETE", a.app_id,
                                                 "items/" + std::string(entry), a.workspace_id, std::nullopt, body);
  if (!got) return Err(storage_error(env, a, got.error()));
  return Ok();
}

// Walks from window to desktop to workspace, then to the app version the window names, with a
// separate error for each broken step. The transport and storage access are opened after the state
// read has returned.
Result<ConversationContext, CoreError> resolve_conversation_context(const ContextEnv& env, std::string_view window_id) {
  struct Found {
    layout::Workspace workspace;
    std::string app_id;
    std::shared_ptr<const def::AppDefinition> definition;
  };
  // The raw pointers refer into the state and are used only inside this lambda; what leaves it in
  // Found are copies.
  auto found = env.core.store().read([&](const core::CoreState& s) -> Result<Found, CoreError> {
    const layout::AppWindow* w = nullptr;
    for (const auto& x : s.shared.windows)
      if (x.id == window_id) {
        w = &x;
        break;
      }
    if (!w) return Err(err_conv_context_window_not_found(window_id));
    const layout::Desktop* d = nullptr;
    for (const auto& x : s.shared.desktops)
      if (x.id == w->desktop_id) {
        d = &x;
        break;
      }
    if (!d) return Err(err_conv_context_desktop_not_found(w->desktop_id));
    const layout::Workspace* ws = nullptr;
    for (const auto& x : s.shared.workspaces)
      if (x.id == d->workspace_id) {
        ws = &x;
        break;
      }
    if (!ws) return Err(err_conv_context_workspace_not_found(d->workspace_id));
    Found f;
    f.workspace = *ws;
    f.app_id = w->app_id;
    // Both id and version must match: a window on version 2 of an app for which the state holds
    // only version 3 ends in the app-not-found error.
    for (const auto& v : s.shared.app_versions)
      if (v.app_id == w->app_id && v.version == w->app_version) {
        f.definition = std::make_shared<def::AppDefinition>(v.definition);
        break;
      }
    if (!f.definition) return Err(err_conv_context_app_not_found(w->app_id));
    return f;
  });
  QV_TRY(found);
  // Must come before the agent is dereferenced below; an app definition may have none.
  if (!found->definition->agent) return Err(err_conv_context_provider_missing());
  ConversationContext c;
  c.agent = *found->definition->agent;
  QV_TRY_ASSIGN(ConversationTransport t, open_conversation_transport(env.core, env.parts, window_id, c.agent.permission,
                                                                     c.agent.base_path));
  c.connection = with_transport_label(std::move(t), found->workspace.name);
  // Resolved for the thread entry, but the link, app id and workspace id kept from it serve the
  // reads of other entries too.
  QV_TRY_ASSIGN(runtime::StorageContext sc, runtime::resolve_storage_context(env.core, window_id, c.agent.thread_entry));
  c.storage.link = std::move(sc.link);
  c.storage.app_id = std::move(sc.app_id);
  c.storage.workspace_id = std::move(sc.workspace_id);
  // Moved out last, because the agent and the workspace name are read from `found` further up.
  c.definition = std::move(found->definition);
  c.workspace = std::move(found->workspace);
  return c;
}

// Needs no window: app, workspace and definition come from the snapshot as they were when it was
// taken, while the connection is reopened by its saved name.
Result<ConversationContext, CoreError> restore_conversation_context(const ContextEnv& env, const ContextSnapshot& s) {
  if (!s.definition.agent) return Err(err_conv_context_provider_missing());
  ConversationContext c;
  c.agent = *s.definition.agent;
  auto t = restore_conversation_transport(env.core, env.parts, s.connection, c.agent.base_path);
  if (!t) {
    // Only Unavailable is reworded to name the saved connection; other errors pass through
    // unchanged.
    if (t.error().code == ErrorCode::Unavailable) return Err(err_conv_context_connection_missing(s.connection));
    return Err(std::move(t.error()));
  }
  c.connection = with_transport_label(std::move(*t), s.workspace.name);
  // The snapshot holds no link, so storage is reached through whichever link is current at restore
  // time.
  auto link = env.core.current_link();
  if (!link) return Err(err_conv_context_link_missing());
  c.storage.link = std::move(*link);
  c.storage.app_id = s.app;
  c.storage.workspace_id = s.workspace.id;
  c.definition = std::make_shared<def::AppDefinition>(s.definition);
  c.workspace = s.workspace;
  return c;
}

// Expects a non-null definition, which both functions above set. The storage link and its token
// are left out, and the connection is kept by name alone.
ContextSnapshot snapshot_conversation_context(const ConversationContext& c) {
  ContextSnapshot s;
  s.app = c.storage.app_id;
  s.workspace = c.workspace;
  s.definition = *c.definition;
  s.connection = c.connection.connection.name;
  return s;
}

// Works in stages: collect the storage ids the expressions use, read them, gather metadata and
// apps, index the expressions, then evaluate each binding. The first failure ends the call and no
// partial values are returned.
Result<ContextValues, CoreError> evaluate_agent_values(const ContextEnv& env, const ConversationContext& c,
                                                       const std::vector<ValuePair>& pairs) {
  // A set, so an entry is read once however many bindings use it. If one expression refers to "a"
  // and "b" and another to "b", two reads are made and both see the same content and revision of
  // "b".
  std::set<std::string> ids;
  for (const auto& [name, binding] : pairs) {
    if (const auto* e = std::get_if<def::ExprRef>(&binding))
      for (auto& id : validation::collect_storage_refs(e->expr)) ids.insert(std::move(id));
  }
  ContextValues out;
  data::JsonMap storage;
  for (const auto& id : ids) {
    QV_TRY_ASSIGN(storage::StorageReadReply item, read_storage_item(env, c.storage, id));
    storage[id] = std::move(item.content);
    out.revisions[id] = std::move(item.revision);
  }
  // Requested even when no binding refers to storage, since the bucket id is taken from this
  // reply; a failed listing therefore fails the whole evaluation.
  QV_TRY_ASSIGN(storage::StorageListReply list, list_storage_items(env, c.storage));
  data::JsonMap meta;
  meta["bucket_id"] = json::Value(list.bucket_id);
  // An app that may use the store reads the app list as "$apps", as its window's expressions do.
  const bool store = std::any_of(c.definition->permissions.begin(), c.definition->permissions.end(),
                                 [](const def::PermissionDecl& p) { return std::holds_alternative<def::StorePermission>(p); });
  // Stays unset without the store permission and is then passed on as null, which differs from an
  // empty list of installed apps.
  std::optional<std::vector<decl::InstalledAppValue>> apps;
  if (store) {
    const core::StoreLatestLookup latest = env.core.device_event_hooks().store_latest;
    apps = env.core.store().read([&](const core::CoreState& s) { return core::installed_app_values(s.shared, latest); });
  }
  data::DefinitionIndex index;
  // The path "/agent/" + name given here must match the one passed to evaluate_binding_in_core
  // below, such as "/agent/namespace" for the namespace binding.
  for (const auto& [name, binding] : pairs)
    if (const auto* e = std::get_if<def::ExprRef>(&binding)) index.add_expression("/agent/" + name, e->expr);
  const data::JsonMap state;
  const data::ExpressionInput input =
      data::set_expr_input_apps(data::build_expr_input(state, {}, storage, meta), apps ? &*apps : nullptr);
  for (const auto& [name, binding] : pairs) {
    auto value = data::evaluate_binding_in_core(index, binding, "/agent/" + name, state, input);
    if (!value) return Err(err_conv_context_binding_invalid(name, value.error()));
    out.values[name] = std::move(*value);
  }
  return out;
}

// For callers that do not need the revisions the values were computed from.
Result<std::map<std::string, json::Value>, CoreError> evaluate_agent_value_map(const ContextEnv& env,
                                                                                const ConversationContext& c,
                                                                                const std::vector<ValuePair>& pairs) {
  QV_TRY_ASSIGN(ContextValues v, evaluate_agent_values(env, c, pairs));
  return std::move(v.values);
}

// A missing value and one that is not a string give the same error.
Result<std::string, CoreError> context_text_value(const std::map<std::string, json::Value>& values,
                                                  std::string_view name) {
  auto it = values.find(std::string(name));
  if (it == values.end() || !it->second.is_string()) return Err(err_conv_context_value_missing(name));
  return std::string(it->second.as_string());
}

// Blank text is refused, but accepted text is returned untrimmed, so surrounding spaces are kept.
Result<std::string, CoreError> required_context_text(const std::map<std::string, json::Value>& values,
                                                     std::string_view name) {
  QV_TRY_ASSIGN(std::string text, context_text_value(values, name));
  if (is_blank_text(text)) return Err(err_conv_context_value_empty(name));
  return text;
}

// Missing, null and blank all mean no collection, whereas another type is an error: "  " gives an
// empty optional, the number 5 fails.
Result<std::optional<std::string>, CoreError> optional_context_collection(
    const std::map<std::string, json::Value>& values) {
  auto it = values.find("collection");
  if (it == values.end() || it->second.is_null()) return std::optional<std::string>();
  if (!it->second.is_string()) return Err(err_conv_context_value_missing("collection"));
  std::string text(it->second.as_string());
  if (is_blank_text(text)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

// Evaluates afresh on each call, which costs at least one storage request, so the result can
// change when the entries behind the expression change.
Result<std::string, CoreError> resolve_context_namespace(const ContextEnv& env, const ConversationContext& c) {
  QV_TRY_ASSIGN(auto values, evaluate_agent_value_map(env, c, {{"namespace", c.agent.namespace_}}));
  return required_context_text(values, "namespace");
}

// The workspace id is the key, so one namespace yields a separate thread for each workspace.
// resolve_saved_thread compares the saved `external_key` with the same id.
Query thread_key_query(const ConversationContext& c, const std::string& ns) {
  return Query{{"key", c.workspace.id}, {"namespace", ns}};
}

namespace {

// False when the member is missing or not a string, so an incomplete saved entry counts as a
// mismatch. `v` is expected to be an object.
bool text_member_is(const json::Value& v, std::string_view key, std::string_view expected) {
  return v.contains(key) && v.at(key).is_string() && v.at(key).as_string() == expected;
}

}  // namespace

// Checks the saved entry against the present context before asking the provider for the thread. An
// absent or null entry means nothing is saved yet; a malformed or mismatched one is an error, so
// it is not mistaken for a fresh start.
Result<std::optional<ConversationThread>, CoreError> resolve_saved_thread(const ContextEnv& env,
                                                                          const ConversationContext& c,
                                                                          const std::string& ns) {
  QV_TRY_ASSIGN(storage::StorageReadReply item, read_storage_item(env, c.storage, c.agent.thread_entry));
  if (!item.exists || item.content.is_null()) return std::optional<ConversationThread>();
  const json::Value& b = item.content;
  if (!b.is_object() || !b.contains("thread_id") || !b.at("thread_id").is_string())
    return Err(err_conv_context_thread_entry_invalid());
  const std::string saved(b.at("thread_id").as_string());
  const std::string& connection = c.connection.connection.name;
  // A missing or non-boolean flag counts as not attached and leads to the lookup by key.
  const bool attached = b.contains("attached") && b.at("attached").is_bool() && b.at("attached").as_bool();
  // An attached thread is fetched by its own id, so only the connection has to match; `ns` and the
  // workspace key play no part here.
  if (attached) {
    if (!text_member_is(b, "connection", connection)) return Err(err_conv_context_saved_binding_mismatch(c.workspace.name));
    QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", saved}));
    QV_TRY_ASSIGN(auto info, provider_call<ThreadInfoReply>(c.connection, "GET", path));
    if (!info) return Err(err_conv_context_attached_not_found(c.workspace.name));
    return std::optional<ConversationThread>(std::move(info->thread));
  }
  // All three must agree with the present context. An entry saved under namespace "a" is refused
  // once the agent's namespace evaluates to "b".
  if (!text_member_is(b, "namespace", ns) || !text_member_is(b, "external_key", c.workspace.id) ||
      !text_member_is(b, "connection", connection))
    return Err(err_conv_context_saved_binding_mismatch(c.workspace.name));
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", "by-key"}));
  QV_TRY_ASSIGN(auto found, provider_call<ThreadByKeyReply>(c.connection, "GET", path, thread_key_query(c, ns)));
  ConversationThread thread;
  if (found) {
    thread = std::move(found->thread);
  } else {
    // The provider has no thread under this key, so it is asked to put the saved thread there. An
    // empty reply to that means the saved thread was not found either.
    QV_TRY_ASSIGN(std::string adopt, conversation_request_url(c.connection, {"threads", "by-key", "adoption"}));
    AdoptThreadRequest body{saved, true};
    QV_TRY_ASSIGN(auto adopted, provider_call<EnsureThreadReply>(c.connection, "PUT", adopt, thread_key_query(c, ns),
                                                                 record_value(body)));
    if (!adopted) return Err(err_conv_context_adoption_not_found(c.workspace.name));
    thread = std::move(adopted->thread);
  }
  // Covers both the lookup and the adoption: if "t1" is saved but the key leads to "t2", the call
  // fails rather than continuing in another thread.
  if (thread.id != saved) return Err(err_conv_context_adopted_thread_mismatch(saved, thread.id));
  return std::optional<ConversationThread>(std::move(thread));
}

// Without a profile the query has no such parameter; an empty profile string is still sent.
Result<std::vector<ConversationModel>, CoreError> fetch_context_models(const ConversationContext& c,
                                                                       const std::optional<std::string>& profile) {
  Query q;
  if (profile) q["profile"] = *profile;
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"models"}));
  QV_TRY_ASSIGN(auto reply, provider_call<ModelsReply>(c.connection, "GET", path, q));
  // An absent reply is an error, while a reply with no models returns an empty list.
  if (!reply) return Err(err_conv_context_models_missing());
  return std::move(reply->models);
}

}  // namespace qv::conv
