/*
 * Brings a provider's threads in line with the agent settings of each app: it patches title, model
 * order, instructions and collection where they fell behind, and archives threads whose workspace
 * is gone. A request only raises a flag under apply_mu; a single background runner turns flags
 * into passes, and a pass works app by app on a snapshot of the core state. Within an app,
 * workspaces are grouped by namespace, each group's thread list is paged through, and bound
 * threads go to apply_settings. The Applied record remembers what each thread last received, so a
 * later pass sends differences. An app's first error ends its reconcile and marks it Unapplied,
 * and the pass moves on to the next app.
 */
#include "core/conversations/conversations.h"

#include <ctime>
#include <iostream>
#include <set>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/expression_refs.h"
#include "contract/validation/references.h"
#include "core/state_files/state_file.h"
#include "platform/digest/sha256.h"
#include "platform/json/writer.h"
#include "core/state_files/state_files.h"

namespace qv::conv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppliedFile = "conversation-applied.json";

// The event goes out on the first status of an app and on real changes, so repeated passes with
// the same outcome stay silent. It is raised after apply_mu is released, because a listener that
// asks for the status on the same thread would lock that mutex again.
void set_apply_status(Conversations& f, const std::string& app_id, ApplyStatus status) {
  bool changed = false;
  {
    std::lock_guard lock(f.apply_mu);
    auto [it, inserted] = f.statuses.try_emplace(app_id, status);
    changed = inserted || it->second != status;
    it->second = status;
  }
  if (!changed) return;
  f.core.events().raise_core_event(page_events::ConversationApplyStatus{app_id, status});
}

// A missing item, a null and an object with "attached": false count as unbound. Everything else
// counts as bound, even a value that is no object, so a malformed binding reaches the later checks
// and fails there instead of being passed over.
bool is_bound(const storage::StorageReadReply& item) {
  if (!item.exists || item.content.is_null()) return false;
  const json::Value& v = item.content;
  return !(v.is_object() && v.contains("attached") && v.at("attached").is_bool() && v.at("attached").as_bool());
}

bool text_is(const json::Value& v, std::string_view key, std::string_view expected) {
  return v.is_object() && v.contains(key) && v.at(key).is_string() && v.at(key).as_string() == expected;
}

// The placeholders are checked before they are filled, so the check judges the template alone and
// not the workspace text that is put into it.
Result<std::string, CoreError> render_reconcile_template(const std::map<std::string, json::Value>& values,
                                                         const ConversationContext& c, std::string_view name) {
  auto it = values.find(std::string(name));
  if (it == values.end() || !it->second.is_string()) return Err(err_conv_reconcile_template_invalid(name, "글자 값이 없습니다"));
  std::string text(it->second.as_string());
  if (auto placeholders = validation::check_template_placeholders(text); !placeholders) {
    return Err(err_conv_reconcile_template_invalid(name, placeholders.error()));
  }
  return fill_workspace_placeholders(std::move(text), c.workspace);
}

// A collection can be a move target only when it has a value and each entry it was computed from
// has a revision. With revisions {a: 3, b: none} there is no target, even if a value came out.
std::optional<std::string> collection_target(const std::optional<AppliedCollection>& r) {
  if (!r || !r->value) return std::nullopt;
  for (const auto& [k, v] : r->revisions)
    if (!v) return std::nullopt;
  return r->value;
}

// Walks both maps in step, which works because they are sorted by key; the size check keeps j from
// running past the end of b.
bool same_keys(const Revisions& a, const Revisions& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first) return false;
  return true;
}

// The reconcile key of a binding check: a binding that names another thread, namespace, key or
// connection is a conflict.
Result<void, CoreError> check_binding(const json::Value& b, const std::string& ns, const ConversationContext& c) {
  // text_is is false for an absent or non-string field as well, so an incomplete binding is
  // reported as a conflict too.
  if (!text_is(b, "namespace", ns) || !text_is(b, "external_key", c.workspace.id) ||
      !text_is(b, "connection", c.connection.connection.name))
    return Err(err_conv_reconcile_binding_conflict(c.workspace.name));
  return Ok();
}

// The workspaces of one app whose agent resolves to the same namespace. A group is created by
// adding a context to it, so contexts is never empty.
struct Group {
  std::vector<ConversationContext> contexts;
};

// Sends at most two patches for one thread: one for title, model order and instructions, one for
// the collection. A failure of the first ends the app's reconcile; a failure of the second is
// logged and left for a later pass. The record is changed in memory here and written by the
// caller.
Result<void, CoreError> apply_settings(Conversations& f, const ConversationContext& c, const std::string& ns,
                                       const ConversationThread& t, Applied& applied,
                                       std::vector<std::optional<std::string>>& collections) {
  const ContextEnv env = f.env();
  const auto& a = c.agent;
  QV_TRY_ASSIGN(ContextValues s, evaluate_agent_values(env, c,
                                                       {{"title_template", a.title_template},
                                                        {"instructions_template", a.instructions_template},
                                                        {"model_order", a.model_order}}));
  QV_TRY_ASSIGN(std::string title, render_reconcile_template(s.values, c, "title_template"));
  QV_TRY_ASSIGN(std::string instructions, render_reconcile_template(s.values, c, "instructions_template"));
  const json::Value order = s.values.count("model_order") ? s.values["model_order"] : json::Value();
  if (!order.is_array()) return Err(err_conv_reconcile_model_order_invalid());
  std::vector<std::string> model_order;
  std::set<std::string> seen;
  // The order must be a non-empty list of distinct, non-empty strings: ["a", "b"] passes, while
  // [], [""] and ["a", "a"] are refused. All of this is settled before the first patch, so a bad
  // setting leaves the thread untouched.
  for (const auto& m : order.items()) {
    if (!m.is_string()) return Err(err_conv_reconcile_model_order_invalid());
    if (m.as_string().empty() || !seen.insert(std::string(m.as_string())).second)
      return Err(err_conv_reconcile_model_order_invalid());
    model_order.emplace_back(m.as_string());
  }
  if (model_order.empty()) return Err(err_conv_reconcile_model_order_invalid());
  // Evaluated apart from the other settings so that its value and revisions stay out of the
  // fingerprint. A new collection alone then moves the thread without sending title and
  // instructions again.
  QV_TRY_ASSIGN(ContextValues k, evaluate_agent_values(env, c, {{"collection", a.collection}}));
  QV_TRY_ASSIGN(std::optional<std::string> collection, optional_context_collection(k.values));
  const std::string fp = settings_fingerprint(s.values, s.revisions, c.workspace.name);
  const std::string key = ns + "\n" + t.id;
  auto found = applied.threads.find(key);
  const bool differs = found == applied.threads.end() || found->second.fingerprint != fp;
  std::optional<AppliedCollection> old;
  if (found != applied.threads.end()) old = found->second.collection;
  std::optional<AppliedCollection> fresh;
  // A collection that was computed without reading any revision is not tracked: fresh stays empty,
  // and such a setting never moves an existing thread.
  if (!k.revisions.empty()) fresh = AppliedCollection{k.revisions, collection};
  bool changed = false, move = false;
  if (old.has_value() != fresh.has_value()) {
    changed = true;
  } else if (old && fresh) {
    // Decides between recording and moving. Revisions {a: 3} to {a: 4} mean the same entry was
    // written again, so the thread moves. {a: 3} to {b: 1} means the setting now reads another
    // entry, and a first sighting has no old record; both are recorded without a move. Equal
    // revisions with a different value are recorded only.
    if (old->revisions == fresh->revisions) {
      changed = old->value != fresh->value;
    } else {
      changed = true;
      move = same_keys(old->revisions, fresh->revisions);
    }
  }
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", t.id}));
  // The title is also compared with the provider's own, so a thread renamed there gets its title
  // back although the fingerprint still matches. Model order and instructions are not compared
  // this way and are sent again only with a new fingerprint or a differing title.
  if (t.title != title || differs) {
    PatchThreadRequest body;
    body.title = title;
    body.model_order = model_order;
    body.instructions = instructions;
    QV_TRY_ASSIGN(auto r, provider_call_value(c.connection, "PATCH", path, {}, record_value(body), false));
    if (!r) return Err(err_conv_reconcile_patch_not_found(t.id));
    changed = true;
  }
  bool move_failed = false;
  std::optional<std::string> in = t.collection;
  if (move) {
    // A thread that already sits in the target collection needs no call; it only counts as being
    // there.
    if (auto target = collection_target(fresh); target && t.collection != target) {
      PatchThreadRequest body;
      body.collection = *target;
      auto r = provider_call_value(c.connection, "PATCH", path, {}, record_value(body), false);
      std::optional<std::string> cause;
      if (!r) cause = r.error().message;
      else if (!*r) cause = "대화를 찾지 못했습니다";
      if (cause) {
        CoreError e = err_conv_reconcile_collection_move_failed(t.id, *target, *cause);
        std::cerr << "대화 모음을 옮기지 못했습니다 (" << e.id.value_or("") << "): " << e.message << '\n';
        move_failed = true;
      } else {
        in = *target;
      }
    } else if (target) {
      in = *target;
    }
  }
  // The collection the thread is in after this step, which after a failed move is the one it had
  // before. record_applied_choice later compares these across the app's threads.
  collections.push_back(in);
  // After a failed move the old collection record is kept beside the new fingerprint. The next
  // pass therefore still sees old revisions against newer ones and tries the move again, without
  // repeating the settings patch.
  if (changed) applied.threads[key] = AppliedThread{fp, s.revisions, move_failed ? old : fresh};
  return Ok();
}

// Remembers a collection for the app only if the setting is an expression over exactly one storage
// entry and all reconciled threads share one collection. The list {x, x} remembers x; {x, y}, {x,
// none} and an empty list make the core forget the choice.
void record_applied_choice(Conversations& f, const def::AppDefinition& d,
                           const std::vector<std::optional<std::string>>& list) {
  if (!d.agent) return;
  const auto* e = std::get_if<def::ExprRef>(&d.agent->collection);
  if (!e) return;
  auto ids = validation::collect_storage_refs(e->expr);
  if (ids.size() != 1) return;
  std::optional<std::string> shared;
  if (!list.empty() && list.front()) {
    shared = list.front();
    for (const auto& x : list)
      if (x != shared) {
        shared.reset();
        break;
      }
  }
  if (shared) f.core.applied_choices().remember(d.id, ids.front(), *shared);
  else f.core.applied_choices().forget(d.id, ids.front());
}

// Archiving needs proof that the workspace is really gone, so this reads the current state and not
// the snapshot of the pass. It refuses while the link is down, the workspace list is empty, local
// layout changes are pending, or the registry or layout generation has moved on from the one the
// pass started with. The key is looked up among all workspaces, so one that merely resolves to
// another namespace keeps its thread.
bool may_archive(Conversations& f, std::uint64_t generation, const std::string& key) {
  return f.core.store().read([&](const core::CoreState& s) {
    const bool connected = std::holds_alternative<core::LinkConnected>(s.link);
    if (!connected || s.shared.workspaces.empty() || !s.sync.pending.empty()) return false;
    if (generation != f.registry_generation.load() || generation != f.layout_generation.load()) return false;
    for (const auto& w : s.shared.workspaces)
      if (w.id == key) return false;
    return true;
  });
}

}  // namespace

// Both maps are sorted, so equal settings give the same text and the same digest. A revision that
// is absent is written as null and thus differs from a present one. The workspace name is included
// because the templates are filled from the workspace: a rename must count as a change even when
// no value did.
std::string settings_fingerprint(const std::map<std::string, json::Value>& values, const Revisions& revisions,
                                 const std::string& workspace_name) {
  json::Value doc = json::Value::object();
  json::Value v = json::Value::object();
  for (const auto& [k, x] : values) v.append_member(k, x);
  json::Value r = json::Value::object();
  for (const auto& [k, x] : revisions) r.append_member(k, x ? json::Value(*x) : json::Value());
  doc.append_member("values", std::move(v));
  doc.append_member("revisions", std::move(r));
  doc.append_member("workspace", json::Value(workspace_name));
  return digest::sha256_hex(json::to_string(doc));
}

Result<void, CoreError> reconcile_attached_threads(Conversations& f, const def::AppDefinition& d,
                                                   const std::vector<layout::Workspace>& workspaces,
                                                   std::uint64_t generation, Applied& applied) {
  const ContextEnv env = f.env();
  // Threads are listed by namespace, so workspaces that share one must be handled together. If A
  // and B resolve to "x" and C to "y", two lists are read, and a thread in "x" is matched against
  // both A and B.
  std::map<std::string, Group> groups;
  for (const auto& w : workspaces) {
    if (!d.agent) return Err(err_conv_context_provider_missing());
    const def::AgentProvider& agent = *d.agent;
    std::optional<std::string> connection;
    // The agent names a permission by id, and only a connection permission with read and write
    // access under that id will do, since the reconcile patches threads.
    for (const auto& p : d.permissions) {
      const auto* c = std::get_if<def::ConnectionPermission>(&p);
      if (c && c->access == def::FileAccess::Readwrite && c->id == agent.permission) {
        connection = c->connection;
        break;
      }
    }
    if (!connection) return Err(err_conv_context_permission_missing());
    auto link = f.core.current_link();
    if (!link) return Err(err_conv_context_link_missing());
    QV_TRY_ASSIGN(ConversationTransport t, restore_conversation_transport(f.core, f.parts, *connection, agent.base_path));
    ConversationContext c;
    c.definition = std::make_shared<def::AppDefinition>(d);
    c.connection = with_transport_label(std::move(t), w.name);
    c.storage = StorageAccess{std::move(*link), d.id, w.id};
    c.agent = agent;
    c.workspace = w;
    QV_TRY(ensure_provider_login(c.connection));
    QV_TRY_ASSIGN(std::string ns, resolve_context_namespace(env, c));
    groups[ns].contexts.push_back(std::move(c));
  }
  std::vector<std::optional<std::string>> collections;
  for (auto& [ns, group] : groups) {
    // Thread ids that bindings name but the provider's list has not shown yet. Each one is struck
    // off when its thread turns up; what remains at the end is an error.
    std::set<std::string> bound;
    for (const auto& c : group.contexts) {
      QV_TRY_ASSIGN(storage::StorageReadReply item, read_storage_item(env, c.storage, c.agent.thread_entry));
      if (!is_bound(item)) continue;
      if (!text_is(item.content, "thread_id", std::string_view()) &&
          !(item.content.is_object() && item.content.contains("thread_id") && item.content.at("thread_id").is_string()))
        return Err(err_conv_reconcile_binding_invalid(c.workspace.name));
      QV_TRY(check_binding(item.content, ns, c));
      bound.insert(std::string(item.content.at("thread_id").as_string()));
    }
    // Any context of the group can do the listing: they all come from the same definition and so
    // use the same connection.
    const ConversationContext& first = group.contexts.front();
    std::optional<std::string> cursor;
    // The cursors followed so far: a provider that hands one back again would be paged for ever, and
    // the list it gives never ends.
    std::set<std::string> followed;
    for (;;) {
      QV_TRY_ASSIGN(std::string path, conversation_request_url(first.connection, {"threads"}));
      Query q{{"namespace", ns}};
      if (cursor) q["cursor"] = *cursor;
      QV_TRY_ASSIGN(auto page, provider_call<ThreadListReply>(first.connection, "GET", path, q));
      if (!page) return Err(err_conv_reconcile_thread_list_missing());
      for (const auto& ref : page->refs) {
        // A skipped thread is not struck off bound, so a workspace still bound to an archived
        // thread ends in the missing-thread error below.
        if (ref.archived) continue;
        QV_TRY_ASSIGN(std::string tpath, conversation_request_url(first.connection, {"threads", ref.id}));
        QV_TRY_ASSIGN(auto info, provider_call<ThreadInfoReply>(first.connection, "GET", tpath));
        if (!info) return Err(err_conv_reconcile_thread_missing(ref.id));
        const ConversationThread& t = info->thread;
        if (t.external.namespace_ != ns) return Err(err_conv_reconcile_namespace_conflict());
        const ConversationContext* owner = nullptr;
        for (const auto& c : group.contexts)
          if (c.workspace.id == t.external.key) {
            owner = &c;
            break;
          }
        if (!owner) {
          if (may_archive(f, generation, t.external.key)) {
            PatchThreadRequest body;
            body.archived = true;
            QV_TRY_ASSIGN(auto r, provider_call_value(first.connection, "PATCH", tpath, {}, record_value(body), false));
            if (!r) return Err(err_conv_reconcile_archive_not_found(ref.id));
          }
          continue;
        }
        // The binding is read again because it may have changed while the list was being paged. If
        // the workspace was detached meanwhile, its thread is left alone and no longer expected.
        QV_TRY_ASSIGN(storage::StorageReadReply item, read_storage_item(env, owner->storage, owner->agent.thread_entry));
        if (!is_bound(item)) {
          bound.erase(ref.id);
          continue;
        }
        if (!text_is(item.content, "thread_id", t.id)) return Err(err_conv_reconcile_binding_conflict(owner->workspace.name));
        QV_TRY(check_binding(item.content, ns, *owner));
        QV_TRY(apply_settings(f, *owner, ns, t, applied, collections));
        bound.erase(ref.id);
      }
      if (!page->next_cursor) break;
      // With cursors c1, c2, c1 the third insert fails and the reconcile ends with the repeated
      // cursor in the error's details.
      if (!followed.insert(*page->next_cursor).second) {
        CoreError endless = err_conv_reconcile_thread_list_missing();
        endless.details.push_back("cursor: " + *page->next_cursor);
        return Err(std::move(endless));
      }
      cursor = page->next_cursor;
    }
    if (!bound.empty()) return Err(err_conv_reconcile_bound_thread_missing(*bound.begin()));
  }
  // Reached only after all groups succeeded, so a partly read set of threads never decides the
  // remembered choice.
  record_applied_choice(f, d, collections);
  return Ok();
}

Result<Applied, CoreError> load_applied(const fs::path& data_dir) {
  auto loaded = core::load_local_file<Applied>(data_dir / kAppliedFile, [](std::string_view text) -> Result<Applied, std::string> {
    auto r = codec::from_text<Applied>(text);
    if (!r) return Err(r.error().rendered());
    return std::move(*r);
  });
  if (!loaded) return Err(std::move(loaded.error()));
  return std::move(loaded->value);
}

Result<void, CoreError> store_applied(const fs::path& data_dir, const Applied& applied) {
  return core::write_file_atomic(data_dir / kAppliedFile, codec::to_text(applied, true));
}

namespace {

// One pass over all apps whose current version has an agent. The state is copied out first, so the
// provider calls run outside the store's read.
void apply_conversation_settings(Conversations& f) {
  struct Work {
    std::vector<def::AppDefinition> definitions;
    std::vector<layout::Workspace> workspaces;
    bool connected = false;
  };
  Work work = f.core.store().read([](const core::CoreState& s) {
    Work w;
    for (const auto& app : s.shared.apps)
      for (const auto& v : s.shared.app_versions)
        if (v.app_id == app.id && v.version == app.current_version) {
          if (v.definition.agent) w.definitions.push_back(v.definition);
          break;
        }
    w.workspaces = s.shared.workspaces;
    w.connected = std::holds_alternative<core::LinkConnected>(s.link);
    return w;
  });
  const std::uint64_t g = f.registry_generation.load();
  // The registry, connections and layout must all carry the same non-zero generation; zero is the
  // starting value. With registry 3, connections 3 and layout 2 no app is reconciled and each is
  // marked Unapplied, since stale workspaces could lead to wrong patches.
  const bool in_step = work.connected && g != 0 && f.connections_generation.load() == g &&
                       f.layout_generation.load() == g && !work.workspaces.empty();
  auto dir = f.data_dir();
  // Without a data directory the pass starts from an empty record and stores nothing, so each pass
  // treats the threads as new and patches them again.
  Result<Applied, CoreError> loaded = dir ? load_applied(*dir) : Result<Applied, CoreError>(Applied{});
  // A record that fails to load is not replaced by an empty one; that would make every thread look
  // new and lose the pending collection moves.
  if (!loaded) {
    for (const auto& d : work.definitions) set_apply_status(f, d.id, ApplyStatus::Unapplied);
    return;
  }
  Applied applied = std::move(*loaded);
  for (const auto& d : work.definitions) {
    if (f.stopping()) return;
    if (!in_step) {
      set_apply_status(f, d.id, ApplyStatus::Unapplied);
      continue;
    }
    set_apply_status(f, d.id, ApplyStatus::Applying);
    auto r = reconcile_attached_threads(f, d, work.workspaces, g, applied);
    // Stored after each app, so an app that fails later does not cost the earlier ones their
    // record. A failed write leaves the app Unapplied although its patches went through.
    if (r && dir) r = store_applied(*dir, applied);
    if (!r) {
      std::cerr << "대화 설정을 적용하지 못했습니다 (" << d.id << "): " << r.error().message << '\n';
      set_apply_status(f, d.id, ApplyStatus::Unapplied);
    } else {
      set_apply_status(f, d.id, ApplyStatus::Applied);
    }
  }
}

// The feature is held strongly for one turn at a time and looked up anew for the next, so the
// runner does not keep it alive between passes.
void run_conversation_reconcile(std::weak_ptr<Conversations> weak) {
  for (;;) {
    auto f = weak.lock();
    if (!f) return;
    {
      std::lock_guard lock(f->apply_mu);
      // The flag is tested and apply_running cleared under one lock, so a request arriving at that
      // moment either is seen here or starts a new runner. Clearing apply_wanted before the pass
      // keeps requests made during it: five of them lead to one further pass, not five.
      if (!f->apply_wanted || f->stopping()) {
        f->apply_running = false;
        return;
      }
      f->apply_wanted = false;
    }
    apply_conversation_settings(*f);
  }
}

}  // namespace

void spawn_conversation_reconcile(Conversations& f) {
  {
    std::lock_guard lock(f.apply_mu);
    f.apply_wanted = true;
    if (f.apply_running) return;
    f.apply_running = true;
  }
  std::weak_ptr<Conversations> weak = f.weak_from_this();
  // If the feature is stopping no thread was started, and apply_running must be taken back, or it
  // would claim a runner that does not exist.
  if (!f.spawn([weak] { run_conversation_reconcile(weak); })) {
    std::lock_guard lock(f.apply_mu);
    f.apply_running = false;
  }
}

// The pass starts even with changes pending: settings can still be applied, and may_archive holds
// back the archiving.
void request_conversation_reconcile(Conversations& f) {
  // While local layout changes wait to be sent the pass cannot archive anything; the layout sync
  // asks again once the server has taken them all.
  f.core.change_memory([](core::CoreState& s) {
    s.reconcile_waits_for_sync = !s.sync.pending.empty();
    return false;
  });
  spawn_conversation_reconcile(f);
}

// Starts a pass only if the changed entry matters to the app's current agent: it holds the thread
// binding, or one of the agent's expressions reads it. Without an entry name any part of the
// storage may have changed, so having an agent is enough.
void reconcile_conversations_for_storage(Conversations& f, std::string_view app_id,
                                         const std::optional<std::string>& entry) {
  const bool feeds = f.core.store().read([&](const core::CoreState& s) {
    for (const auto& app : s.shared.apps) {
      if (app.id != app_id) continue;
      for (const auto& v : s.shared.app_versions) {
        if (v.app_id != app.id || v.version != app.current_version) continue;
        if (!v.definition.agent) return false;
        const auto& a = *v.definition.agent;
        if (!entry || *entry == a.thread_entry) return true;
        for (const def::Binding* b : {&a.namespace_, &a.model_order, &a.selected_model, &a.title_template,
                                      &a.instructions_template, &a.collection}) {
          const auto* e = std::get_if<def::ExprRef>(b);
          if (!e) continue;
          for (const auto& id : validation::collect_storage_refs(e->expr))
            if (id == *entry) return true;
        }
        return false;
      }
      return false;
    }
    return false;
  });
  if (feeds) spawn_conversation_reconcile(f);
}

Result<core::CoreResponse, CoreError> conversation_apply_status(Conversations& f,
                                                                const core_request::ConversationApplyStatus& q) {
  QV_TRY_ASSIGN(ConversationContext c, resolve_conversation_context(f.env(), q.window_id));
  // An app that no pass has reached yet has no status and is reported as Unapplied.
  ApplyStatus status = ApplyStatus::Unapplied;
  {
    std::lock_guard lock(f.apply_mu);
    auto it = f.statuses.find(c.storage.app_id);
    if (it != f.statuses.end()) status = it->second;
  }
  core_request::reply::ConversationApplyStatus reply;
  reply.status = std::string(apply_status_name(status));
  return core::CoreResponse(std::move(reply));
}

Result<core::CoreResponse, CoreError> conversation_apply_retry(Conversations& f,
                                                               const core_request::ConversationApplyRetry& q) {
  // The context is resolved only to reject a window that has none. The pass then covers all apps,
  // not just this window's, and the reply does not wait for it; the outcome arrives as status
  // events.
  QV_TRY(resolve_conversation_context(f.env(), q.window_id));
  spawn_conversation_reconcile(f);
  return core::CoreResponse(core_request::reply::ConversationApplyRetry{});
}

}  // namespace qv::conv
