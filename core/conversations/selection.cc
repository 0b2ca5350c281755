/*
 * Turns the thread binding in storage and the provider's thread calls into one conversation per
 * workspace. Creating and attaching follow the same path: look at what is bound, ask the provider,
 * then record the returned thread id through write_thread_binding as the last step. Switching
 * stays on the bound thread and leaves the binding as it is, which is why it insists on getting
 * the same thread id back. The stored entry c.agent.thread_entry is the state these functions
 * share; nothing is kept in memory between calls. A failing step returns its error at once, so a
 * provider call may already have taken effect when the binding write fails.
 */
#include "core/conversations/selection.h"

#include <set>

#include "contract/error/catalogue_gen.h"
#include "contract/error/conv.h"
#include "contract/validation/references.h"

namespace qv::conv {

namespace {

// Treats a Conflict as success when the entry already names the expected thread. Example: two
// calls create by the same key and both get thread "t1"; the second write conflicts, the entry is
// read again, "t1" matches and the result is Ok. Had the entry held "t2", the caller would get the
// binding conflict error. Just thread_id is compared, so the other members of the stored object
// may differ.
Result<void, CoreError> write_thread_binding(const ContextEnv& env, const ConversationContext& c,
                                             const json::Value& binding, const std::string& expected) {
  auto written = write_storage_item(env, c.storage, c.agent.thread_entry, binding, std::nullopt);
  if (written) return Ok();
  if (written.error().code != ErrorCode::Conflict) return Err(std::move(written.error()));
  QV_TRY_ASSIGN(storage::StorageReadReply item, read_storage_item(env, c.storage, c.agent.thread_entry));
  const json::Value& v = item.content;
  if (item.exists && v.is_object() && v.contains("thread_id") && v.at("thread_id").is_string() &&
      v.at("thread_id").as_string() == expected)
    return Ok();
  return Err(err_conv_selection_binding_conflict(c.workspace.name));
}

// An entry that exists with null content counts as unbound, so both conditions are needed.
bool bound(const storage::StorageReadReply& item) { return item.exists && !item.content.is_null(); }

// Registers the thread under its own id as the key, in the "/attached" sub-namespace.
// attached_binding records the same namespace and key, so the two must change together.
Result<ConversationThread, CoreError> adopt_thread(const ConversationContext& c, const std::string& ns,
                                                   const std::string& id) {
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", "by-key", "adoption"}));
  AdoptThreadRequest body{id, false};
  auto reply = provider_call<EnsureThreadReply>(c.connection, "PUT", path, Query{{"key", id}, {"namespace", ns + "/attached"}},
                                                record_value(body), true);
  if (!reply) return Err(conv_attach_error(std::move(reply).error()));
  if (!*reply) return Err(err_conv_attach_not_found());
  return std::move((*reply)->thread);
}

}  // namespace

// Leaves out the "attached" member, which makes thread_binding_attached answer false and keeps
// switch_conversation open for this thread. The external key is the workspace id.
json::Value by_key_binding(const ConversationContext& c, const std::string& ns, const ConversationThread& t) {
  json::Value b = json::Value::object();
  b.append_member("connection", json::Value(c.connection.connection.name));
  b.append_member("namespace", json::Value(ns));
  b.append_member("external_key", json::Value(c.workspace.id));
  b.append_member("thread_id", json::Value(t.id));
  b.append_member("created_at", json::Value(t.created_at));
  return b;
}

// The key is the id the user chose, while thread_id comes from the provider's reply. The
// "attached" flag is what thread_binding_attached looks for later, and it must stay a JSON boolean
// to be recognised.
json::Value attached_binding(const ConversationContext& c, const std::string& ns, const std::string& chosen,
                             const ConversationThread& t) {
  json::Value b = json::Value::object();
  b.append_member("connection", json::Value(c.connection.connection.name));
  b.append_member("namespace", json::Value(ns + "/attached"));
  b.append_member("external_key", json::Value(chosen));
  b.append_member("thread_id", json::Value(t.id));
  b.append_member("created_at", json::Value(t.created_at));
  b.append_member("attached", json::Value(true));
  return b;
}

Result<std::string, CoreError> render_conversation_template(const std::map<std::string, json::Value>& values,
                                                            const ConversationContext& c, std::string_view name) {
  QV_TRY_ASSIGN(std::string text, context_text_value(values, name));
  // Placeholders are checked on the raw template, before filling. Checking afterwards would also
  // judge text that came from the workspace's own values.
  if (auto placeholders = validation::check_template_placeholders(text); !placeholders) {
    return Err(err_conv_selection_template_invalid(name, placeholders.error()));
  }
  return fill_workspace_placeholders(std::move(text), c.workspace);
}

// Gathers and validates all fields of a new or replaced execution before anything is sent. It
// serves both select_conversation and switch_conversation, so a rule added here applies to both.
Result<EnsureThreadRequest, CoreError> build_ensure_thread_request(const ContextEnv& env, const ConversationContext& c,
                                                                   const std::string& model,
                                                                   const std::optional<std::string>& profile) {
  const auto& a = c.agent;
  // All six agent values are evaluated together up front, the profile included, so an evaluation
  // error ends the request even when the caller passes its own profile.
  QV_TRY_ASSIGN(ContextValues v, evaluate_agent_values(env, c,
                                                       {{"profile", a.profile},
                                                        {"collection", a.collection},
                                                        {"model_order", a.model_order},
                                                        {"title_template", a.title_template},
                                                        {"initial_instruction_template", a.initial_instruction_template},
                                                        {"instructions_template", a.instructions_template}}));
  if (model.empty()) return Err(err_conv_selection_model_empty());
  EnsureThreadRequest r;
  const json::Value& order = v.values["model_order"];
  if (!order.is_array() || order.items().empty()) return Err(err_conv_selection_model_order_invalid());
  std::set<std::string> seen;
  for (const auto& m : order.items()) {
    // The order must be a list of distinct, non-empty strings. insert().second is false for a
    // repeat, so ["a", "b", "a"] is refused at the third item, and the whole request with it.
    if (!m.is_string() || m.as_string().empty() || !seen.insert(std::string(m.as_string())).second)
      return Err(err_conv_selection_model_order_invalid());
    r.model_order.emplace_back(m.as_string());
  }
  QV_TRY_ASSIGN(r.title, render_conversation_template(v.values, c, "title_template"));
  // A profile from the caller replaces the agent's value. A blank one is an error and does not
  // fall back to the agent's profile.
  if (profile) {
    if (is_blank_text(*profile)) return Err(err_conv_selection_profile_empty());
    r.profile = *profile;
  } else {
    QV_TRY_ASSIGN(r.profile, required_context_text(v.values, "profile"));
  }
  QV_TRY_ASSIGN(r.collection, optional_context_collection(v.values));
  QV_TRY_ASSIGN(r.initial_instruction, render_conversation_template(v.values, c, "initial_instruction_template"));
  QV_TRY_ASSIGN(r.instructions, render_conversation_template(v.values, c, "instructions_template"));
  r.selected_model = model;
  return r;
}

// A saved thread is returned as it is, and model and profile are then ignored; changing those is
// the task of switch_conversation. Without one, the thread is created under the workspace's key.
Result<ConversationThread, CoreError> select_conversation(const ContextEnv& env, const ConversationContext& c,
                                                          const std::string& ns, const std::string& model,
                                                          const std::optional<std::string>& profile) {
  QV_TRY_ASSIGN(auto saved, resolve_saved_thread(env, c, ns));
  if (saved) return std::move(*saved);
  QV_TRY_ASSIGN(EnsureThreadRequest request, build_ensure_thread_request(env, c, model, profile));
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", "by-key"}));
  QV_TRY_ASSIGN(auto reply, provider_call<EnsureThreadReply>(c.connection, "PUT", path, thread_key_query(c, ns),
                                                             record_value(request), true));
  if (!reply) return Err(err_conv_selection_create_not_found(c.workspace.name));
  // The binding comes after the PUT because the thread id is known from the reply alone.
  QV_TRY(write_thread_binding(env, c, by_key_binding(c, ns, reply->thread), reply->thread.id));
  return std::move(reply->thread);
}

// Works out the wanted profile and model, then takes one of three ways: nothing to do, a PATCH of
// the model, or a PUT that replaces the execution settings. Attached threads are refused before
// any of this.
Result<SwitchedThread, CoreError> switch_conversation(const ContextEnv& env, const ConversationContext& c,
                                                      const std::string& ns, const std::optional<std::string>& profile,
                                                      const std::optional<std::string>& model) {
  QV_TRY_ASSIGN(bool attached, thread_binding_attached(env, c));
  if (attached) return Err(err_conv_switch_attached());
  QV_TRY_ASSIGN(auto saved, resolve_saved_thread(env, c, ns));
  if (!saved) return Err(err_conv_selection_thread_not_found(c.workspace.name));
  const ConversationThread& t = *saved;
  std::string p;
  bool profile_changes = false;
  if (profile) {
    p = *profile;
    // A thread without a profile counts as changed as soon as the caller names one.
    profile_changes = !t.profile || t.profile->id != *profile;
  } else if (t.profile) {
    p = t.profile->id;
  } else {
    // Neither the caller nor the thread has a profile, so the agent's value fills p for the calls
    // below. profile_changes stays false in this case.
    QV_TRY_ASSIGN(auto values, evaluate_agent_value_map(env, c, {{"profile", c.agent.profile}}));
    QV_TRY_ASSIGN(p, required_context_text(values, "profile"));
  }
  const std::string m = model ? *model : t.model.id;
  bool patch = false;
  if (!profile_changes) {
    if (m == t.model.id) return SwitchedThread{t, {}};
    QV_TRY_ASSIGN(auto models, fetch_context_models(c, p));
    // A PATCH needs an unchanged profile and two models of the same group. With the thread on a
    // model of group "g", a listed model of "g" is patched; one of another group, one without a
    // group, or one not in the list goes to the execution PUT. A current model without a group
    // also leads there.
    if (t.model.group) {
      for (const auto& x : models) {
        if (x.id != m) continue;
        patch = x.group && x.group->id == t.model.group->id;
        break;
      }
    }
  }
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", t.id}));
  if (patch) {
    PatchThreadRequest body;
    body.model = m;
    QV_TRY_ASSIGN(auto reply, provider_call<ThreadByKeyReply>(c.connection, "PATCH", path, {}, record_value(body)));
    if (!reply) return Err(err_conv_selection_model_update_target_missing(t.id));
    // The stored binding is not rewritten here, so a reply about another thread would leave the
    // binding and the returned thread pointing at different conversations.
    if (reply->thread.id != t.id) return Err(err_conv_selection_model_patch_thread_mismatch(t.id, reply->thread.id));
    return SwitchedThread{std::move(reply->thread), {}};
  }
  QV_TRY_ASSIGN(EnsureThreadRequest fields, build_ensure_thread_request(env, c, m, p));
  ExecutionThreadRequest body;
  // Names the execution this switch was worked out from; a thread that carries no execution id is
  // named by its thread id.
  body.expected_execution_id = t.execution_id ? *t.execution_id : t.id;
  body.title = std::move(fields.title);
  body.selected_model = std::move(fields.selected_model);
  body.model_order = std::move(fields.model_order);
  body.profile = std::move(fields.profile);
  body.collection = std::move(fields.collection);
  body.initial_instruction = std::move(fields.initial_instruction);
  body.instructions = std::move(fields.instructions);
  QV_TRY_ASSIGN(std::string exec, conversation_request_url(c.connection, {"threads", t.id, "execution"}));
  QV_TRY_ASSIGN(auto reply, provider_call<EnsureThreadReply>(c.connection, "PUT", exec, {}, record_value(body), true));
  if (!reply) return Err(err_conv_selection_thread_not_found(c.workspace.name));
  if (reply->thread.id != t.id) return Err(err_conv_selection_profile_switch_thread_mismatch(t.id, reply->thread.id));
  // Notices come from this path alone; the unchanged and PATCH results return an empty list.
  return SwitchedThread{std::move(reply->thread), std::move(reply->notices)};
}

// Requires an unbound entry. A thread the provider can already show is bound directly; an empty
// reply to the GET leads to adopt_thread first.
Result<ConversationThread, CoreError> attach_conversation(const ContextEnv& env, const ConversationContext& c,
                                                          const std::string& ns, const std::string& thread_id) {
  QV_TRY_ASSIGN(storage::StorageReadReply item, read_storage_item(env, c.storage, c.agent.thread_entry));
  if (bound(item)) return Err(err_conv_attach_already_bound(c.workspace.name));
  QV_TRY_ASSIGN(auto own, find_thread_by_key(c, ns));
  // Choosing the workspace's own thread gives it a by-key binding. Without this branch it would be
  // marked attached, and switch_conversation would refuse it from then on.
  if (own && own->id == thread_id) {
    QV_TRY(write_thread_binding(env, c, by_key_binding(c, ns, *own), own->id));
    return std::move(*own);
  }
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", thread_id}));
  QV_TRY_ASSIGN(auto info, provider_call<ThreadInfoReply>(c.connection, "GET", path));
  ConversationThread thread;
  if (info) {
    thread = std::move(info->thread);
  } else {
    QV_TRY_ASSIGN(thread, adopt_thread(c, ns, thread_id));
  }
  QV_TRY(write_thread_binding(env, c, attached_binding(c, ns, thread_id, thread), thread.id));
  return thread;
}

Result<void, CoreError> clear_thread_binding(const ContextEnv& env, const ConversationContext& c) {
  QV_TRY_ASSIGN(storage::StorageReadReply item, read_storage_item(env, c.storage, c.agent.thread_entry));
  // Clearing an unbound entry succeeds without a write, so a repeated call does no harm. Otherwise
  // the reset carries the revision from this read.
  if (!bound(item)) return Ok();
  return reset_storage_item(env, c.storage, c.agent.thread_entry, item.revision);
}

// A missing entry, content that is not an object, and an absent or non-boolean flag all give
// false. The order of the tests matters, since each one guards the access after it.
Result<bool, CoreError> thread_binding_attached(const ContextEnv& env, const ConversationContext& c) {
  QV_TRY_ASSIGN(storage::StorageReadReply item, read_storage_item(env, c.storage, c.agent.thread_entry));
  const json::Value& v = item.content;
  return item.exists && v.is_object() && v.contains("attached") && v.at("attached").is_bool() &&
         v.at("attached").as_bool();
}

// An empty reply becomes an empty optional, while a failed call stays an error, so callers can
// tell "no thread yet" from "could not ask".
Result<std::optional<ConversationThread>, CoreError> find_thread_by_key(const ConversationContext& c,
                                                                        const std::string& ns) {
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", "by-key"}));
  QV_TRY_ASSIGN(auto reply, provider_call<ThreadByKeyReply>(c.connection, "GET", path, thread_key_query(c, ns)));
  if (!reply) return std::optional<ConversationThread>();
  return std::optional<ConversationThread>(std::move(reply->thread));
}

Result<std::vector<AdoptableConversation>, CoreError> list_adoptable_conversations(
    const ConversationContext& c, const std::optional<ConversationThread>& leave_out) {
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", "adoptable"}));
  QV_TRY_ASSIGN(auto reply, provider_call<AdoptableReply>(c.connection, "GET", path));
  std::vector<AdoptableConversation> out;
  if (!reply) return out;
  for (auto& x : reply->candidates)
    if (!leave_out || x.id != leave_out->id) out.push_back(std::move(x));
  return out;
}

// Gives an empty optional when the thread is not attached, the agent has no such template, or the
// evaluated text is blank. The blank test comes before the placeholder check, so an empty template
// is no error.
Result<std::optional<std::string>, CoreError> attached_instructions_text(const ContextEnv& env,
                                                                          const ConversationContext& c) {
  QV_TRY_ASSIGN(bool attached, thread_binding_attached(env, c));
  if (!attached || !c.agent.attached_instructions_template) return std::optional<std::string>();
  QV_TRY_ASSIGN(auto values, evaluate_agent_value_map(
                                 env, c, {{"attached_instructions_template", *c.agent.attached_instructions_template}}));
  QV_TRY_ASSIGN(std::string text, context_text_value(values, "attached_instructions_template"));
  if (is_blank_text(text)) return std::optional<std::string>();
  if (auto placeholders = validation::check_template_placeholders(text); !placeholders)
    return Err(err_conv_selection_template_invalid("attached_instructions_template", placeholders.error()));
  return std::optional<std::string>(fill_workspace_placeholders(std::move(text), c.workspace));
}

}  // namespace qv::conv
