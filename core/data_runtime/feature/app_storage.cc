/*
 * Serves the storage that an app declares, on behalf of one of its windows, with the values held
 * by the linked server. An operation first resolves the window to its app, workspace, declared
 * entry and link, and then chooses a route: app values for built-in apps, storage requests for the
 * others. For a single entry of a built-in app, and for the snapshot, a not-found answer from the
 * first route leads to a second try on the other. Failed server calls pass through one mapping
 * that can also revoke the link, and successful changes cue the conversations. Only a read has an
 * offline answer, which comes from the app's definition.
 */
#include "core/data_runtime/feature/app_storage.h"

#include "contract/core_request/operation_families_gen.h"
#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/storage.h"
#include "contract/storage/storage_requests.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/storage_value.h"
#include "core/registry/registry_error_form.h"
#include "core/link/device_events.h"
#include "core/state/readiness.h"
#include "core/state/state_commands.h"
#include "core/state/text_filters.h"

namespace qv::runtime {

namespace cr = core_request;
using core::CoreOp;
using core::CoreRequest;
using core::CoreResponse;
using core::RegistryError;
using storage::AppValueList;
using storage::AppValueRead;
using storage::CollectionListReply;
using storage::CollectionMoveReply;
using storage::StorageItemMeta;
using storage::StorageListReply;
using storage::StorageReadReply;
using storage::StorageResetReply;
using storage::StorageWriteReply;

namespace {

// The callers compare this text with exact spellings such as "connected", so a name changed in
// `link_state_name` would silently change which branch they take.
std::string link_state(const core::CoreState& s) {
  return std::string(core::link_state_name(s.link));
}

// Pairing counts as offline only while no link is held. A device that is pairing again with a link
// still in place is not offline, so its read goes on to `resolve_storage_context` and gets the
// not-connected error instead of a default.
bool offline_in(const core::CoreState& s, const core::Core& core) {
  const std::string state = link_state(s);
  return state == "unlinked" || (state == "pairing" && !core.current_link());
}

// The workspace passed along with an app-value call: only for keys bound to a workspace.
std::optional<std::string> templated_workspace(const StorageContext& c) {
  if (!validation::is_workspace_scoped(c.entry->key)) return std::nullopt;
  return c.workspace_id;
}

std::string filled_key(const StorageContext& c) { return validation::fill_workspace_placeholder(c.entry->key, c.workspace_id); }
// Documents of one collection share the filled key as their prefix: with a filled key of "notes",
// document "a" is kept under "notes/a". `storage_list` depends on this when it lists a built-in
// app's collection by prefix.
std::string document_key(const StorageContext& c, std::string_view doc) { return filled_key(c) + "/" + std::string(doc); }

// The window app's definition, copied under the state lock (none without that version).
std::shared_ptr<const def::AppDefinition> definition_of(const core::SharedState& s, std::string_view app_id,
                                                        std::uint32_t version) {
  const registry::AppVersion* v = core::find_app_version(s, app_id, version);
  if (v == nullptr) return nullptr;
  return std::make_shared<const def::AppDefinition>(v->definition);
}

// The result points into `d`, so it is valid only while that definition is alive. Null covers both
// an app without storage and an id that is not declared.
const def::StorageEntryDecl* find_entry(const def::AppDefinition& d, std::string_view id) {
  if (!d.storage) return nullptr;
  for (const auto& e : d.storage->entries)
    if (e.id == id) return &e;
  return nullptr;
}

// A reply body read as its record from its text (a repeated member or text after it does not read). A
// body that does not read is a failed call at the read stage: its one detail is the reader's message,
// with the device token masked (the message may quote a text of the body).
template <class T>
Result<T, CoreError> read_reply(core::Core& core, const core::LinkFile& link, const std::string& body) {
  auto read = codec::from_text<T>(body);
  if (!read) {
    RegistryError failure;
    failure.variant = RegistryError::Variant::Failure;
    failure.kind = core::FailureKind::Read;
    failure.message = read.error().text();
    return Err(map_storage_registry_error(core, link, failure));
  }
  return std::move(*read);
}

template <class T>
json::Value body_of(const T& record) {
  json::Value body;
  codec::to_value(record, body);
  return body;
}

json::Value reset_body(const std::optional<std::string>& expected_revision) {
  return body_of(storage::StorageResetRequest{expected_revision});
}

json::Value write_body(const json::Value& content, const std::optional<std::string>& expected_revision) {
  return body_of(storage::StorageWriteRequest{content, expected_revision});
}

// Unlike `write_body`, this carries the entry's kind and, for keys bound to a workspace, the
// workspace. The storage route does not need them in its body, since its request names the entry
// in the path and passes the workspace separately.
json::Value app_value_write(const StorageContext& c, const json::Value& content,
                            const std::optional<std::string>& expected_revision) {
  return body_of(storage::AppValueWrite{c.entry->kind, content, expected_revision, templated_workspace(c)});
}

// Decides whether a built-in app's call is tried again on the storage route. It is false for a
// success as well as for other failures, so neither leads to a second request.
bool is_not_found(const Result<std::string, RegistryError>& r) {
  return !r && r.error().variant == RegistryError::Variant::NotFound;
}

// No revision is set, because nothing stored stands behind the value, and `exists` being false is
// what lets `overlay_applied_choice` add a choice.
StorageReadReply declared_default(const def::StorageEntryDecl& entry) {
  StorageReadReply r;
  r.kind = entry.kind;
  r.content = entry.default_;
  r.exists = false;
  return r;
}


// The conversations whose agent settings read the entry are brought up to date.
void reconcile_conversations_for_storage(core::Core& core, std::string_view app_id, std::string_view entry) {
  core::cue_conversations(core.device_event_hooks(), core::ConversationCue::Storage, std::string(app_id),
                          std::string(entry));
}

}  // namespace

// A stored value wins over an applied choice. For a value that does not exist, the choice is put
// beside the default content, which itself stays as it was.
StorageReadReply overlay_applied_choice(core::Core& core, std::string_view app_id, std::string_view entry_id,
                                        StorageReadReply reply) {
  if (reply.exists) return reply;
  reply.choice = core.applied_choices().lookup(app_id, entry_id);
  return reply;
}

bool app_storage_offline(core::Core& core) {
  return core.store().read([&](const core::CoreState& s) { return offline_in(s, core); });
}

// For callers that are already inside a state read, whereas `app_storage_offline` opens one of its
// own.
bool app_storage_offline_in(const core::CoreState& s, const core::Core& core) { return offline_in(s, core); }

// Checks run from the window outwards and the connection comes last, so an undeclared entry is
// reported as such even when no server is connected. Without `entry` the context has no entry set;
// a caller that passes none, as the snapshot does, must not use `c.entry`.
Result<StorageContext, CoreError> resolve_storage_context(core::Core& core, std::string_view window_id,
                                                          const std::optional<std::string>& entry) {
  // Comes before the state is read, so that the desktop's workspace id used for keys and requests
  // is the synced one.
  core::wait_workspace_synced(core, window_id);
  // Holds copies, because the window and desktop found below belong to the shared state and must
  // not be referred to once the read has ended.
  struct Found {
    std::string app_id, workspace_id;
    std::uint32_t version = 0;
    std::shared_ptr<const def::AppDefinition> definition;
    bool connected = false;
  };
  auto found = core.store().read([&](const core::CoreState& s) -> Result<Found, CoreError> {
    const core::AppWindow* w = nullptr;
    for (const auto& x : s.shared.windows)
      if (x.id == window_id) w = &x;
    if (w == nullptr) return Err(err_storage_window_not_found(window_id));
    const core::Desktop* d = nullptr;
    for (const auto& x : s.shared.desktops)
      if (x.id == w->desktop_id) d = &x;
    if (d == nullptr) return Err(err_storage_desktop_not_found(w->desktop_id));
    Found f;
    f.app_id = w->app_id;
    f.version = w->app_version;
    f.workspace_id = d->workspace_id;
    f.definition = definition_of(s.shared, w->app_id, w->app_version);
    f.connected = link_state(s) == "connected";
    return f;
  });
  QV_TRY(found);
  StorageContext c;
  c.app_id = found->app_id;
  c.workspace_id = found->workspace_id;
  c.definition = std::move(found->definition);
  if (!c.definition) return Err(err_storage_app_version_not_found(c.app_id, found->version));
  if (!c.definition->storage) return Err(err_storage_declaration_missing(c.app_id));
  if (entry) {
    // Points into the definition that `c.definition` shares ownership of. The entry therefore
    // stays valid for as long as the context lives, even if the app's versions change in the
    // shared state meanwhile.
    c.entry = find_entry(*c.definition, *entry);
    if (c.entry == nullptr) return Err(err_storage_entry_not_declared(*entry));
  }
  auto link = core.current_link();
  // The state was noted in the earlier read and the link is fetched only now, so both are
  // required: the link may have gone in between. The context then keeps its own link, and the
  // whole operation uses one address and token.
  if (!found->connected || !link) return Err(err_storage_server_not_connected());
  c.link = std::move(*link);
  return c;
}

// The revocation is handed over as a callback, so turning a failure into an error can also change
// the link state. Callers should map a failure once, and only when they are going to return it.
CoreError map_storage_registry_error(core::Core& core, const core::LinkFile& link, const RegistryError& failure) {
  return storage_server_call_error(registry_call_failure(failure), link.token, [&] { revoke_link(core, link); });
}

void revoke_link(core::Core& core, const core::LinkFile& link) {
  auto held = core.current_link();
  // A late failure must not unlink a newer server. If the call went to server A and the device is
  // now linked to B, the addresses differ and nothing is revoked.
  if (!held || held->server_url != link.server_url) return;
  core::apply_link_revocation(core, link);
}

namespace {

// Reads a single entry or a document once the context is known.
Result<StorageReadReply, CoreError> read_online(core::Core& core, const StorageContext& c,
                                                const std::optional<std::string>& doc) {
  auto& registry = core.registry();
  const auto& server = c.link.server_url;
  const auto& token = c.link.token;
  auto mapped = [&](const RegistryError& e) { return map_storage_registry_error(core, c.link, e); };
  const bool builtin = decl::is_builtin_app_id(c.app_id);
  const def::StorageEntryDecl& entry = *c.entry;
  if (entry.collection) {
    if (!doc) return Err(err_storage_document_name_required());
    // Checked before the name becomes part of a key or a request.
    if (!validation::valid_storage_key(*doc)) return Err(err_storage_document_name_invalid(*doc));
    if (builtin) {
      auto got = registry.get_app_value(server, token, c.app_id, document_key(c, *doc), templated_workspace(c));
      if (!got) return Err(mapped(got.error()));
      QV_TRY_ASSIGN(AppValueRead v, read_reply<AppValueRead>(core, c.link, *got));
      // A missing document is an error, unlike a missing single entry further down, which is
      // answered with its declared default.
      if (!v.exists) return Err(err_storage_document_read_not_found(*doc));
      if (!v.kind) return Err(err_storage_stored_kind_missing(entry.id));
      if (!v.content) return Err(err_storage_stored_content_missing(entry.id));
      // What the app-value route returns is compared with the declaration here, first its kind and
      // then its content, so a value stored under another kind is not handed to the app as if it
      // fitted.
      if (*v.kind != entry.kind) return Err(err_storage_received_kind_mismatch(entry.id));
      QV_TRY(validation::validate_storage_value(entry, *v.content));
      StorageReadReply r;
      r.kind = *v.kind;
      r.content = std::move(*v.content);
      r.revision = std::move(v.revision);
      r.exists = true;
      return r;
    }
    // The document's name is passed as an argument of its own and not in the path: document "a" of
    // entry "notes" is asked for as "collections/notes/document" with "a" beside it.
    auto got = registry.storage_request(server, token, "GET", c.app_id, "collections/" + entry.id + "/document",
                                        c.workspace_id, *doc, std::nullopt);
    if (!got) return Err(mapped(got.error()));
    return read_reply<StorageReadReply>(core, c.link, *got);
  }
  if (doc) return Err(err_storage_read_document_name_not_allowed(entry.id));
  if (builtin) {
    // There are three ways on from here. A reply saying that the value does not exist gives the
    // default, an existing value is checked and returned, and a not-found failure falls through to
    // the storage route below.
    auto got = registry.get_app_value(server, token, c.app_id, filled_key(c), std::nullopt);
    if (got) {
      QV_TRY_ASSIGN(AppValueRead v, read_reply<AppValueRead>(core, c.link, *got));
      if (!v.exists) return overlay_applied_choice(core, c.app_id, entry.id, declared_default(entry));
      if (!v.kind || *v.kind != entry.kind) return Err(err_storage_received_kind_mismatch(entry.id));
      // Content left out of the reply is checked as an empty JSON value, so the entry's
      // declaration decides whether it passes. For a document, the same gap is an error of its
      // own.
      json::Value content = v.content ? std::move(*v.content) : json::Value();
      QV_TRY(validation::validate_storage_value(entry, content));
      StorageReadReply r;
      r.kind = entry.kind;
      r.content = std::move(content);
      r.revision = std::move(v.revision);
      r.exists = true;
      return overlay_applied_choice(core, c.app_id, entry.id, std::move(r));
    }
    // Only not-found may fall through. Any other failure says nothing about whether the value
    // exists, and going on could hide it behind a default.
    if (!is_not_found(got)) return Err(mapped(got.error()));
  }
  auto got = registry.storage_request(server, token, "GET", c.app_id, "items/" + entry.id, c.workspace_id,
                                      std::nullopt, std::nullopt);
  if (!got) {
    // Both routes have now answered not-found, so a built-in app gets the declared default. For
    // other apps this was the only request, and its failure is reported.
    if (builtin && is_not_found(got)) return overlay_applied_choice(core, c.app_id, entry.id, declared_default(entry));
    return Err(mapped(got.error()));
  }
  QV_TRY_ASSIGN(StorageReadReply r, read_reply<StorageReadReply>(core, c.link, *got));
  return overlay_applied_choice(core, c.app_id, entry.id, std::move(r));
}

}  // namespace

Result<StorageReadReply, CoreError> app_storage_read(core::Core& core, std::string_view window_id,
                                                     std::string_view entry, const std::optional<std::string>& doc) {
  // Answered from the definition alone, without waiting for a workspace or calling the server. The
  // window, version and entry are still checked, so a wrong name fails offline too. A collection
  // is refused, because the declaration cannot tell which documents exist.
  if (app_storage_offline(core)) {
    struct Found {
      std::string app_id;
      std::uint32_t version = 0;
      std::shared_ptr<const def::AppDefinition> definition;
    };
    auto found = core.store().read([&](const core::CoreState& s) -> Result<Found, CoreError> {
      for (const auto& w : s.shared.windows) {
        if (w.id != window_id) continue;
        return Found{w.app_id, w.app_version, definition_of(s.shared, w.app_id, w.app_version)};
      }
      return Err(err_storage_window_not_found(window_id));
    });
    QV_TRY(found);
    const auto& definition = found->definition;
    if (!definition) return Err(err_storage_app_version_not_found(found->app_id, found->version));
    const def::StorageEntryDecl* e = find_entry(*definition, entry);
    if (e == nullptr) return Err(err_storage_entry_not_declared(entry));
    if (e->collection) return Err(err_storage_offline_collection_unavailable(entry));
    return declared_default(*e);
  }
  // The link state is read afresh here. If the connection was lost after the check above, the
  // result is the not-connected error and not the offline default.
  QV_TRY_ASSIGN(StorageContext c, resolve_storage_context(core, window_id, std::string(entry)));
  return read_online(core, c, doc);
}

Result<std::string, CoreError> app_storage_write(core::Core& core, std::string_view window_id, std::string_view entry,
                                                 const std::optional<std::string>& doc, const json::Value& content,
                                                 const std::optional<std::string>& expected_revision) {
  QV_TRY_ASSIGN(StorageContext c, resolve_storage_context(core, window_id, std::string(entry)));
  auto& registry = core.registry();
  const auto& server = c.link.server_url;
  const auto& token = c.link.token;
  const bool builtin = decl::is_builtin_app_id(c.app_id);
  const def::StorageEntryDecl& e = *c.entry;
  // The empty success is only a starting value, which each path below replaces before it is looked
  // at.
  Result<std::string, RegistryError> written = std::string();
  if (e.collection) {
    if (!doc) return Err(err_storage_document_name_required());
    if (!validation::valid_storage_key(*doc)) return Err(err_storage_document_name_invalid(*doc));
    // Runs before either route is chosen, so a document that does not fit its declaration is
    // refused without a request.
    QV_TRY(validation::validate_storage_value(e, content));
    if (builtin) {
      written = registry.put_app_value(server, token, c.app_id, document_key(c, *doc),
                                       app_value_write(c, content, expected_revision));
    } else {
      written = registry.storage_request(server, token, "PUT", c.app_id, "collections/" + e.id + "/document",
                                         c.workspace_id, *doc, write_body(content, expected_revision));
    }
  } else {
    if (doc) return Err(err_storage_write_document_name_not_allowed(e.id));
    if (builtin) {
      QV_TRY(validation::validate_storage_value(e, content));
      written = registry.put_app_value(server, token, c.app_id, filled_key(c), app_value_write(c, content, expected_revision));
    }
    // For other apps this is the first and only request. For built-in apps it is the second try,
    // made only when the app-value route answered not-found, and it sends the same content and
    // expected revision.
    if (!builtin || is_not_found(written)) {
      written = registry.storage_request(server, token, "PUT", c.app_id, "items/" + e.id, c.workspace_id, std::nullopt,
                                         write_body(content, expected_revision));
    }
  }
  if (!written) return Err(map_storage_registry_error(core, c.link, written.error()));
  QV_TRY_ASSIGN(StorageWriteReply reply, read_reply<StorageWriteReply>(core, c.link, *written));
  // Comes after the reply has been read, so a write that failed does not cue any conversation.
  reconcile_conversations_for_storage(core, c.app_id, e.id);
  return std::move(reply.revision);
}

// Reads the current revision and sends it as the expected one: if the read gives "r7", the write
// goes out expecting "r7". A not-found read, or a default with nothing stored, leaves the revision
// empty. Any other read error ends the operation. Offline, a single entry can still be read as its
// default, but the write then fails because it needs a connected server.
Result<std::string, CoreError> app_storage_write_latest(core::Core& core, std::string_view window_id,
                                                        std::string_view entry, const std::optional<std::string>& doc,
                                                        const json::Value& content) {
  std::optional<std::string> revision;
  auto read = app_storage_read(core, window_id, entry, doc);
  if (read) revision = read->revision;
  else if (read.error().code != ErrorCode::NotFound) return Err(std::move(read).error());
  return app_storage_write(core, window_id, entry, doc, content, revision);
}

// Both routes end in the same list type, so callers need not know which one answered. No entry is
// given to `resolve_storage_context`, because the list covers the whole app.
Result<StorageListReply, CoreError> load_app_storage_snapshot(core::Core& core, std::string_view window_id) {
  QV_TRY_ASSIGN(StorageContext c, resolve_storage_context(core, window_id, std::nullopt));
  auto& registry = core.registry();
  if (decl::is_builtin_app_id(c.app_id)) {
    auto listed = registry.list_app_values(c.link.server_url, c.link.token, c.app_id);
    if (listed) {
      QV_TRY_ASSIGN(AppValueList values, read_reply<AppValueList>(core, c.link, *listed));
      StorageListReply out;
      out.bucket_id = std::move(values.bucket_id);
      for (auto& v : values.items) {
        StorageItemMeta item;
        item.key = v.key;
        item.kind = v.kind;
        item.exists = true;
        item.revision = std::move(v.revision);
        const def::StorageEntryDecl* e = validation::find_storage_entry_for_key(false, v.key, *c.definition);
        // A stored key that matches no declared entry is kept in the list under the key itself, so
        // values without a declaration remain visible.
        item.entry_id = e ? e->id : v.key;
        out.items.push_back(std::move(item));
      }
      return out;
    }
    // As with single entries, only not-found leads on to the storage route; other failures are
    // returned at once.
    if (!is_not_found(listed)) return Err(map_storage_registry_error(core, c.link, listed.error()));
  }
  auto listed = registry.storage_request(c.link.server_url, c.link.token, "GET", c.app_id, "items", c.workspace_id,
                                         std::nullopt, std::nullopt);
  if (!listed) return Err(map_storage_registry_error(core, c.link, listed.error()));
  return read_reply<StorageListReply>(core, c.link, *listed);
}

namespace {

Result<CollectionListReply, CoreError> storage_list(core::Core& core, const cr::StorageList& r) {
  QV_TRY_ASSIGN(StorageContext c, resolve_storage_context(core, r.window_id, r.entry));
  if (!c.entry->collection) return Err(err_storage_collection_list_required(r.entry));
  auto& registry = core.registry();
  // Each kind of app has one route here and there is no second try, so a not-found answer for a
  // built-in app's collection is returned as an error. Both replies are read as the same record.
  auto listed = decl::is_builtin_app_id(c.app_id)
                    ? registry.list_app_values_by_prefix(c.link.server_url, c.link.token, c.app_id, filled_key(c),
                                                         templated_workspace(c))
                    : registry.storage_request(c.link.server_url, c.link.token, "GET", c.app_id,
                                               "collections/" + c.entry->id, c.workspace_id, std::nullopt, std::nullopt);
  if (!listed) return Err(map_storage_registry_error(core, c.link, listed.error()));
  return read_reply<CollectionListReply>(core, c.link, *listed);
}

Result<std::optional<std::string>, CoreError> storage_reset(core::Core& core, const cr::StorageReset& r) {
  QV_TRY_ASSIGN(StorageContext c, resolve_storage_context(core, r.window_id, r.entry));
  auto& registry = core.registry();
  const auto& server = c.link.server_url;
  const auto& token = c.link.token;
  const bool builtin = decl::is_builtin_app_id(c.app_id);
  const def::StorageEntryDecl& e = *c.entry;
  Result<std::string, RegistryError> reset = std::string();
  if (e.collection) {
    if (!r.doc) return Err(err_storage_document_name_required());
    if (!validation::valid_storage_key(*r.doc)) return Err(err_storage_document_name_invalid(*r.doc));
    // A document can be reset only against a known revision, so that a caller does not remove a
    // version it has not seen. A single entry may be reset without one.
    if (!r.expected_revision) return Err(err_storage_document_reset_revision_required(*r.doc));
    reset = builtin ? registry.delete_app_value(server, token, c.app_id, document_key(c, *r.doc), templated_workspace(c),
                                                reset_body(r.expected_revision))
                    : registry.storage_request(server, token, "DELETE", c.app_id, "collections/" + e.id + "/document",
                                               c.workspace_id, *r.doc, reset_body(r.expected_revision));
  } else {
    if (r.doc) return Err(err_storage_reset_document_name_not_allowed(e.id));
    if (builtin) {
      reset = registry.delete_app_value(server, token, c.app_id, filled_key(c), templated_workspace(c),
                                        reset_body(r.expected_revision));
    }
    // Follows the same rule as a write: the only request for other apps, and for built-in apps a
    // second try after not-found.
    if (!builtin || is_not_found(reset)) {
      reset = registry.storage_request(server, token, "DELETE", c.app_id, "items/" + e.id, c.workspace_id, std::nullopt,
                                       reset_body(r.expected_revision));
    }
  }
  if (!reset) return Err(map_storage_registry_error(core, c.link, reset.error()));
  QV_TRY_ASSIGN(StorageResetReply reply, read_reply<StorageResetReply>(core, c.link, *reset));
  reconcile_conversations_for_storage(core, c.app_id, e.id);
  return std::move(reply.revision);
}

// The two names are checked before the window is looked up, so a bad name is reported even for a
// window that does not exist.
Result<std::string, CoreError> storage_move(core::Core& core, const cr::StorageMove& r) {
  if (!validation::valid_storage_key(r.from) || !validation::valid_storage_key(r.to))
    return Err(err_storage_document_move_name_invalid(r.from, r.to));
  QV_TRY_ASSIGN(StorageContext c, resolve_storage_context(core, r.window_id, r.entry));
  if (!c.entry->collection) return Err(err_storage_collection_move_required(r.entry));
  auto& registry = core.registry();
  Result<std::string, RegistryError> moved = std::string();
  if (decl::is_builtin_app_id(c.app_id)) {
    // The app-value route knows nothing of collections, so both ends are sent as full keys: moving
    // "a" to "b" under the filled key "notes" sends "notes/a" and "notes/b". The storage route
    // gets the bare names, since its path already names the entry.
    json::Value body =
        body_of(storage::AppValueMoveRequest{"move", document_key(c, r.from), document_key(c, r.to), r.expected_revision});
    moved = registry.move_app_value(c.link.server_url, c.link.token, c.app_id, body, templated_workspace(c));
  } else {
    json::Value body = body_of(storage::CollectionMove{r.from, r.to, r.expected_revision});
    moved = registry.storage_request(c.link.server_url, c.link.token, "POST", c.app_id,
                                     "collections/" + c.entry->id + "/move", c.workspace_id, std::nullopt, body);
  }
  if (!moved) return Err(map_storage_registry_error(core, c.link, moved.error()));
  QV_TRY_ASSIGN(CollectionMoveReply reply, read_reply<CollectionMoveReply>(core, c.link, *moved));
  reconcile_conversations_for_storage(core, c.app_id, c.entry->id);
  return std::move(reply.revision);
}

}  // namespace

Result<CoreResponse, CoreError> handle_app_storage_request(core::Core& core, CoreRequest request) {
  using Answer = Result<CoreResponse, CoreError>;
  // Each handler wraps its result in the reply type of its own operation, and errors leave through
  // the macros unchanged. The last argument answers a request that is not a storage operation with
  // an error.
  return cr::answer_storage(request, cr::Answers{
    [&](cr::StorageGet& r) -> Answer {
      QV_TRY_ASSIGN(StorageReadReply read, app_storage_read(core, r.window_id, r.entry, r.doc));
      cr::reply::StorageGet reply;
      reply.result = std::move(read);
      return CoreResponse(std::move(reply));
    },
    [&](cr::StorageList&) -> Answer {
      QV_TRY_ASSIGN(CollectionListReply listed, storage_list(core, request.get<cr::StorageList>()));
      cr::reply::StorageList reply;
      reply.result = std::move(listed);
      return CoreResponse(std::move(reply));
    },
    [&](cr::StorageWrite& r) -> Answer {
      QV_TRY_ASSIGN(std::string revision, app_storage_write(core, r.window_id, r.entry, r.doc, r.content,
                                                            r.expected_revision));
      cr::reply::StorageWrite reply;
      reply.revision = std::move(revision);
      return CoreResponse(std::move(reply));
    },
    [&](cr::StorageReset&) -> Answer {
      QV_TRY_ASSIGN(auto revision, storage_reset(core, request.get<cr::StorageReset>()));
      cr::reply::StorageReset reply;
      reply.revision = std::move(revision);
      return CoreResponse(std::move(reply));
    },
    [&](cr::StorageMove&) -> Answer {
      QV_TRY_ASSIGN(std::string revision, storage_move(core, request.get<cr::StorageMove>()));
      cr::reply::StorageMove reply;
      reply.revision = std::move(revision);
      return CoreResponse(std::move(reply));
    }},
    [](const CoreRequest&) -> Answer { return Err(err_storage_command_invalid()); });
}

}  // namespace qv::runtime
