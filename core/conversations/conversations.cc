#include "core/conversations/conversations.h"

#include <thread>

#include "contract/codec/codec.h"
#include "contract/core_request/operation_families_gen.h"
#include "contract/core_request/reply_records.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "core/conversations/selection.h"
#include "core/data_runtime/attachment_names.h"
#include "core/files/files_feature.h"
#include "core/state_files/connection_logins.h"
#include "data/share.h"
#include "platform/base/thread_start.h"
#include "platform/digest/sha256.h"
#include "platform/text/base64.h"
#include "platform/text/utf8.h"
#include "platform/url/percent.h"

namespace qv::conv {

namespace cr = core_request;
namespace fs = std::filesystem;

Conversations::Conversations(core::Core& core, TransportParts parts, std::shared_ptr<files::Desktop> desktop)
    : core(core), parts(std::move(parts)), desktop(std::move(desktop)) {}

Conversations::~Conversations() { shut_down(); }

bool Conversations::spawn(std::function<void()> fn) {
  std::lock_guard lock(threads_mu_);
  if (stopping_.load()) return false;
  for (auto it : done_) {
    if (it->joinable()) it->join();
    threads_.erase(it);
  }
  done_.clear();
  threads_.emplace_back();
  auto place = std::prev(threads_.end());
  auto started = start_thread([this, place, fn = std::move(fn)] {
    fn();
    std::lock_guard done_lock(threads_mu_);
    if (!stopping_.load()) done_.push_back(place);
  });
  if (!started) {  // no thread to spare: the work is dropped, and its caller answers for it
    threads_.erase(place);
    return false;
  }
  *place = std::move(*started);
  return true;
}

bool Conversations::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(threads_mu_);
  wake_.wait_for(lock, d, [&] { return stopping_.load(); });
  return !stopping_.load();
}

void Conversations::shut_down() {
  std::list<std::thread> threads;
  {
    std::lock_guard lock(threads_mu_);
    if (stopping_.exchange(true)) return;
    threads.swap(threads_);
    done_.clear();
  }
  wake_.notify_all();
  if (parts.http) parts.http->stop();
  stream_cancel->cancel();
  for (auto& t : threads) {
    if (!t.joinable()) continue;
    // The last handle may be let go on one of the feature's own threads: that one ends by itself.
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
}

namespace {

json::Value values_of(const auto& records) {
  json::Value out = json::Value::array();
  for (const auto& r : records) out.push_back(record_value(r));
  return out;
}

std::optional<std::string> find_available_model(const std::optional<std::string>& name,
                                                const std::vector<ConversationModel>& models) {
  if (!name) return std::nullopt;
  for (const auto& m : models)
    if (m.id == *name && m.available) return name;
  return std::nullopt;
}

std::optional<std::string> choose_start_model(const std::optional<std::string>& preferred,
                                              const std::vector<std::string>& order,
                                              const std::vector<ConversationModel>& models) {
  if (preferred) return preferred;
  for (const auto& name : order)
    for (const auto& m : models)
      if (m.id == name && m.available) return name;
  return std::nullopt;
}

Result<ThreadItemsReply, CoreError> read_thread_items(const ConversationTransport& t, const std::string& thread_id,
                                                      const std::optional<std::string>& before) {
  Query q{{"limit", "200"}};
  if (before) q["before"] = *before;
  QV_TRY_ASSIGN(std::string path, conversation_request_url(t, {"threads", thread_id, "items"}));
  const auto start = std::chrono::steady_clock::now();
  QV_TRY_ASSIGN(HttpAnswer answer, provider_request(t, "GET", path, q, std::nullopt));
  if (answer.status == 404) {
    record_provider_sample(t, provider_call_label(t, "GET", path), 404, answer.body.size(), start);
    return Err(err_conv_conversation_history_not_found(thread_id));
  }
  QV_TRY_ASSIGN(answer, require_provider_success(t, std::move(answer)));
  QV_TRY(check_body_read(t, answer));
  record_provider_sample(t, provider_call_label(t, "GET", path), answer.status, answer.body.size(), start);
  auto page = codec::from_text<ThreadItemsReply>(answer.body);
  if (!page) return Err(response_invalid(t, page.error()));
  for (auto& item : page->items)
    if (item.kind == ConversationItemKind::User) item.text = data::strip_shared_view_text(item.text);
  return std::move(*page);
}

struct Overview {
  std::vector<ConversationModel> models;
  std::vector<ConversationProfile> profiles;
  ThreadItemsReply page;
};

Result<Overview, CoreError> fetch_conversation_overview(const ConversationTransport& t, const std::string& profile,
                                                        const std::optional<std::string>& thread_id) {
  Result<std::vector<ConversationModel>, CoreError> models = Err(CoreError{});
  Result<std::vector<ConversationProfile>, CoreError> profiles = Err(CoreError{});
  Result<ThreadItemsReply, CoreError> items = ThreadItemsReply{};
  {
    // The three reads go side by side; one that finds no thread to spare runs here after the others.
    struct Joined {
      std::thread thread;
      ~Joined() {
        if (thread.joinable()) thread.join();
      }
    };
    auto beside = [](auto read) {
      auto thread = start_thread(read);
      if (!thread) {
        read();
        return Joined{};
      }
      return Joined{std::move(*thread)};
    };
    Joined a = beside([&, t] {
      models = [&]() -> Result<std::vector<ConversationModel>, CoreError> {
        QV_TRY_ASSIGN(std::string path, conversation_request_url(t, {"models"}));
        QV_TRY_ASSIGN(auto r, provider_call<ModelsReply>(t, "GET", path, Query{{"profile", profile}}));
        if (!r) return Err(err_conv_conversation_models_missing());
        return std::move(r->models);
      }();
    });
    Joined b = beside([&, t] {
      profiles = [&]() -> Result<std::vector<ConversationProfile>, CoreError> {
        QV_TRY_ASSIGN(std::string path, conversation_request_url(t, {"profiles"}));
        QV_TRY_ASSIGN(auto r, provider_call<ProfilesReply>(t, "GET", path));
        if (!r) return Err(err_conv_conversation_profiles_missing());
        return std::move(r->profiles);
      }();
    });
    Joined c = beside([&, t] {
      if (thread_id) items = read_thread_items(t, *thread_id, std::nullopt);
    });
  }
  if (!models) return Err(std::move(models.error()));
  if (!profiles) return Err(std::move(profiles.error()));
  if (!items) return Err(std::move(items.error()));
  return Overview{std::move(*models), std::move(*profiles), std::move(*items)};
}

struct Download {
  std::string name, mime, bytes;
};

std::optional<std::string> header(const HttpAnswer& a, std::string_view name) {
  for (const auto& [k, v] : a.headers)
    if (k == name) return v;
  return std::nullopt;
}

bool visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

std::string disposition_name(const std::optional<std::string>& value) {
  if (!value || !visible_ascii(*value)) return "첨부";
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto semi = value->find(';', start);
    std::string part = value->substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    const auto b = part.find_first_not_of(" \t");
    const auto e = part.find_last_not_of(" \t");
    parts.push_back(b == std::string::npos ? std::string() : part.substr(b, e - b + 1));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  constexpr std::string_view star = "filename*=UTF-8''";
  for (const auto& p : parts) {
    if (!p.starts_with(star)) continue;
    std::string out = url::percent_decode(std::string_view(p).substr(star.size()));
    if (text::is_valid_utf8(out)) return out;
  }
  for (const auto& p : parts) {
    if (!p.starts_with("filename=")) continue;
    std::string v = p.substr(9);
    while (!v.empty() && v.front() == '"') v.erase(0, 1);
    while (!v.empty() && v.back() == '"') v.pop_back();
    return v;
  }
  return "첨부";
}

Result<Download, CoreError> download_conversation_attachment(const ConversationTransport& t, const std::string& path) {
  const std::string label = provider_call_label(t, "GET", path);
  const auto start = std::chrono::steady_clock::now();
  QV_TRY_ASSIGN(HttpAnswer answer, provider_request(t, "GET", path, {}, std::nullopt, kAttachmentLimit + 1));
  QV_TRY_ASSIGN(answer, require_provider_success(t, std::move(answer)));
  Download d;
  auto type = header(answer, "content-type");
  d.mime = type && visible_ascii(*type) ? *type : std::string("application/octet-stream");
  d.name = disposition_name(header(answer, "content-disposition"));
  if (answer.read_error) {
    const std::string host = provider_host_label(t.connection.base_url);
    return Err(err_conv_http_response_read_failed(host, *answer.read_error));
  }
  record_provider_sample(t, label, answer.status, answer.body.size(), start);
  if (answer.too_long || answer.body.size() > kAttachmentLimit)
    return Err(err_conv_http_attachment_too_large(format_byte_size(kAttachmentLimit)));
  d.bytes = std::move(answer.body);
  return d;
}

Result<cr::CoreResponse, CoreError> conversation_get(Conversations& f, const ConversationContext& c,
                                                     const std::string& ns, const cr::ConversationGet& q) {
  const ContextEnv env = f.env();
  QV_TRY_ASSIGN(auto saved, resolve_saved_thread(env, c, ns));
  QV_TRY_ASSIGN(bool attached, thread_binding_attached(env, c));
  std::optional<ConversationThread> own;
  std::vector<AdoptableConversation> adoptable;
  if (!saved) {
    QV_TRY_ASSIGN(own, find_thread_by_key(c, ns));
    QV_TRY_ASSIGN(adoptable, list_adoptable_conversations(c, own));
  }
  QV_TRY_ASSIGN(auto values, evaluate_agent_value_map(env, c,
                                                      {{"profile", c.agent.profile},
                                                       {"selected_model", c.agent.selected_model},
                                                       {"model_order", c.agent.model_order}}));
  const json::Value& pv = values["profile"];
  if (!pv.is_string() || is_blank_text(pv.as_string())) return Err(err_conv_conversation_profile_missing());
  const std::string agent_profile(pv.as_string());
  std::string effective = agent_profile;
  if (q.profile) effective = *q.profile;
  else if (saved && saved->profile) effective = saved->profile->id;
  QV_TRY_ASSIGN(Overview o, fetch_conversation_overview(c.connection, effective,
                                                        saved ? std::optional<std::string>(saved->id) : std::nullopt));
  const json::Value order_value = values.count("model_order") ? values["model_order"] : json::Value();
  if (!order_value.is_array()) return Err(err_conv_selection_model_order_invalid());
  std::vector<std::string> order;
  for (const auto& m : order_value.items()) {
    if (!m.is_string()) return Err(err_conv_selection_model_order_invalid());
    order.emplace_back(m.as_string());
  }
  const json::Value& sel = values["selected_model"];
  auto preferred = find_available_model(sel.is_string() ? std::optional<std::string>(std::string(sel.as_string())) : std::nullopt,
                                        o.models);
  auto start_model = choose_start_model(preferred, order, o.models);
  if (saved) {
    conversation_stream_start(f, stream_key(c.connection.connection.name, ns, c.workspace.id, saved->id), q.window_id,
                              c.connection, saved->id, o.page.cursor);
  }
  emit_pending_drafts(f, c, q.window_id);
  cr::reply::ConversationGet reply;
  if (saved) reply.thread = *saved;
  reply.items = o.page.items;
  reply.cursor = o.page.cursor;
  reply.next_before = o.page.next_before;
  reply.models = o.models;
  reply.profiles = o.profiles;
  reply.start = cr::ConversationStart{agent_profile, start_model};
  reply.attached = attached;
  if (own) reply.own = *own;
  reply.adoptable = adoptable;
  return cr::CoreResponse(std::move(reply));
}

void subscribe(Conversations& f, const ConversationContext& c, const std::string& ns, const std::string& window_id,
               const ConversationThread& t) {
  conversation_stream_start(f, stream_key(c.connection.connection.name, ns, c.workspace.id, t.id), window_id,
                            c.connection, t.id, "");
}

Result<cr::CoreResponse, CoreError> attachment(Conversations& f, const ConversationContext& c, const std::string& ns,
                                               const std::string& item_id, const std::string& attachment_id,
                                               bool open) {
  QV_TRY_ASSIGN(auto saved, resolve_saved_thread(f.env(), c, ns));
  if (!saved) return Err(err_conv_conversation_attachment_thread_not_found(c.workspace.name));
  QV_TRY_ASSIGN(std::string path, conversation_request_url(c.connection, {"threads", saved->id, "items", item_id,
                                                                           "attachments", attachment_id}));
  QV_TRY_ASSIGN(Download d, download_conversation_attachment(c.connection, path));
  if (!open) {
    cr::reply::ConversationAttachment reply;
    reply.name = std::move(d.name);
    reply.mime = std::move(d.mime);
    reply.data_base64 = text::base64_encode(d.bytes);
    return cr::CoreResponse(std::move(reply));
  }
  const std::string name = runtime::attachment_file_name(d.name);
  auto dir = f.data_dir();
  if (!dir) return Err(err_conv_conversation_attachment_write_failed(name, IoError::from_errno(ENOENT)));
  std::string key = item_id;
  key += '\0';
  key += attachment_id;
  const fs::path folder = *dir / "attachments" / digest::sha256_hex(key);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err(err_conv_conversation_attachment_write_failed(name, IoError::from_errno(ec.value())));
  const fs::path file = folder / name;
  {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return Err(err_conv_conversation_attachment_write_failed(name, IoError::from_errno(errno)));
    const bool ok = std::fwrite(d.bytes.data(), 1, d.bytes.size(), out) == d.bytes.size();
    const int err = errno;
    if (std::fclose(out) != 0 || !ok)
      return Err(err_conv_conversation_attachment_write_failed(name, IoError::from_errno(ok ? errno : err)));
  }
  if (!f.desktop) return Err(err_conv_conversation_attachment_open_failed(name, "no desktop"));
  auto shown = runtime::has_blocked_extension(name) ? f.desktop->reveal_path(file.string()) : f.desktop->open_path(file.string());
  if (!shown) return Err(err_conv_conversation_attachment_open_failed(name, io_error_text(shown.error())));
  return cr::CoreResponse(cr::reply::ConversationAttachmentOpen{});
}

// A window's conversation as the provider's requests need it: its context, the provider's login and
// the namespace of its threads.
struct ProviderContext {
  ConversationContext c;
  std::string ns;
};

Result<ProviderContext, CoreError> provider_context(const ContextEnv& env, const std::string& window_id) {
  QV_TRY_ASSIGN(ConversationContext c, resolve_conversation_context(env, window_id));
  QV_TRY(ensure_provider_login(c.connection));
  QV_TRY_ASSIGN(std::string ns, resolve_context_namespace(env, c));
  return ProviderContext{std::move(c), std::move(ns)};
}

Result<core::CoreResponse, CoreError> conversation_history(Conversations& f, const cr::ConversationHistory& q) {
  const ContextEnv env = f.env();
  QV_TRY_ASSIGN(ProviderContext p, provider_context(env, q.window_id));
  QV_TRY_ASSIGN(auto saved, resolve_saved_thread(env, p.c, p.ns));
  if (!saved) return Err(err_conv_conversation_thread_not_found(p.c.workspace.name));
  QV_TRY_ASSIGN(ThreadItemsReply page, read_thread_items(p.c.connection, saved->id, q.before));
  cr::reply::ConversationHistory reply;
  reply.items = page.items;
  reply.next_before = std::move(page.next_before);
  return cr::CoreResponse(std::move(reply));
}

}  // namespace

Result<core::CoreResponse, CoreError> handle_conversation_request(Conversations& f, core::CoreRequest request) {
  using Answer = Result<core::CoreResponse, CoreError>;
  return cr::answer_conversations(request, cr::Answers{
    [&](cr::ConversationApplyStatus& q) -> Answer { return conversation_apply_status(f, q); },
    [&](cr::ConversationApplyRetry& q) -> Answer { return conversation_apply_retry(f, q); },
    // Letting go of a thread and sending to it need no provider login.
    [&](cr::ConversationDetach& q) -> Answer {
      const ContextEnv env = f.env();
      QV_TRY_ASSIGN(ConversationContext c, resolve_conversation_context(env, q.window_id));
      QV_TRY(clear_thread_binding(env, c));
      QV_TRY_ASSIGN(std::string ns, resolve_context_namespace(env, c));
      conversation_stream_detach(f, scope_key(c.connection.connection.name, ns, c.workspace.id), q.window_id);
      return cr::CoreResponse(cr::reply::ConversationDetach{});
    },
    [&](cr::ConversationSend& q) -> Answer {
      QV_TRY_ASSIGN(ConversationContext c, resolve_conversation_context(f.env(), q.window_id));
      std::vector<ConversationUpload> uploads;
      for (const auto& a : q.attachments) {
        auto u = codec::from_value<ConversationUpload>(a);
        if (!u) return Err(err_conv_send_attachment_encoding_invalid());
        uploads.push_back(std::move(*u));
      }
      QV_TRY(check_conversation_send(f, c, q.request_id, q.text, uploads));
      return cr::CoreResponse(cr::reply::ConversationSend{});
    },
    [&](cr::ConversationGet& q) -> Answer {
      QV_TRY_ASSIGN(ProviderContext p, provider_context(f.env(), q.window_id));
      return conversation_get(f, p.c, p.ns, q);
    },
    [&](cr::ConversationHistory& q) -> Answer { return conversation_history(f, q); },
    [&](cr::ConversationCreate& q) -> Answer {
      const ContextEnv env = f.env();
      QV_TRY_ASSIGN(ProviderContext p, provider_context(env, q.window_id));
      QV_TRY_ASSIGN(ConversationThread t, select_conversation(env, p.c, p.ns, q.model, q.profile));
      subscribe(f, p.c, p.ns, q.window_id, t);
      cr::reply::ConversationCreate reply;
      reply.thread = t;
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::ConversationSwitch& q) -> Answer {
      const ContextEnv env = f.env();
      QV_TRY_ASSIGN(ProviderContext p, provider_context(env, q.window_id));
      QV_TRY_ASSIGN(SwitchedThread s, switch_conversation(env, p.c, p.ns, q.profile, q.model));
      subscribe(f, p.c, p.ns, q.window_id, s.thread);
      cr::reply::ConversationSwitch reply;
      reply.thread = s.thread;
      reply.notices = std::move(s.notices);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::ConversationAttach& q) -> Answer {
      const ContextEnv env = f.env();
      QV_TRY_ASSIGN(ProviderContext p, provider_context(env, q.window_id));
      QV_TRY_ASSIGN(ConversationThread t, attach_conversation(env, p.c, p.ns, q.thread_id));
      subscribe(f, p.c, p.ns, q.window_id, t);
      cr::reply::ConversationAttach reply;
      reply.thread = t;
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::ConversationAttachment& q) -> Answer {
      QV_TRY_ASSIGN(ProviderContext p, provider_context(f.env(), q.window_id));
      return attachment(f, p.c, p.ns, q.item_id, q.attachment_id, false);
    },
    [&](cr::ConversationAttachmentOpen& q) -> Answer {
      QV_TRY_ASSIGN(ProviderContext p, provider_context(f.env(), q.window_id));
      return attachment(f, p.c, p.ns, q.item_id, q.attachment_id, true);
    }},
    [](const core::CoreRequest&) -> Answer { return Err(err_conv_conversation_request_invalid()); });
}

namespace {

std::vector<layout::Workspace> workspaces_now(core::Core& core) {
  return core.store().read([](const core::CoreState& s) { return s.shared.workspaces; });
}

void on_cue(Conversations& f, core::ConversationCue cue, const std::string& app_id,
            const std::optional<std::string>& entry) {
  switch (cue) {
    case core::ConversationCue::AppsSnapshot:
      f.registry_generation.fetch_add(1);
      break;
    case core::ConversationCue::ConnectionsSnapshot:
      f.connections_generation.store(f.registry_generation.load());
      resume_pending_sends(f);
      spawn_conversation_reconcile(f);
      break;
    case core::ConversationCue::LayoutSnapshot:
      f.layout_generation.store(f.registry_generation.load());
      request_conversation_reconcile(f);
      break;
    case core::ConversationCue::AppPublished:
      spawn_conversation_reconcile(f);
      break;
    case core::ConversationCue::Storage:
      reconcile_conversations_for_storage(f, app_id, entry);
      break;
    case core::ConversationCue::WorkspacesChanged:
      request_conversation_reconcile(f);
      break;
    case core::ConversationCue::LayoutCaughtUp:
      spawn_conversation_reconcile(f);
      break;
    case core::ConversationCue::LayoutRefused:
      f.layout_generation.store(0);
      break;
  }
}

}  // namespace

std::shared_ptr<Conversations> attach_conversations(core::Core& core, std::shared_ptr<runtime::LoginsStore> logins,
                                                    std::shared_ptr<files::Desktop> desktop) {
  TransportParts parts;
  parts.logins = logins ? std::move(logins) : core::connection_logins(core);
  parts.profiler = core.profiler_handle();
  parts.http = std::make_shared<HttpDoor>();
  if (!desktop) desktop = files::system_desktop();
  auto feature = std::make_shared<Conversations>(core, std::move(parts), std::move(desktop));
  std::weak_ptr<Conversations> weak = feature;
  core.attach(cr::CoreHandler::Conversations, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    auto f = weak.lock();
    if (!f) return Err(err_conv_conversation_feature_unavailable());
    return handle_conversation_request(*f, std::move(request));
  });
  core.update_device_event_hooks([weak](core::DeviceEventHooks& hooks) {
    hooks.conversations = [weak](core::ConversationCue cue, const std::string& app_id,
                                 const std::optional<std::string>& entry) {
      if (auto f = weak.lock()) on_cue(*f, cue, app_id, entry);
    };
  });
  // After a login: the connection's streams that gave up start again, waiting sends go out, and the
  // attached threads are reconciled.
  core.add_login_listener([weak](const std::string&, const std::string& connection) {
    auto f = weak.lock();
    if (!f || f->stopping()) return;
    conversation_streams_resume_connection(*f, connection);
    resume_pending_sends(*f);
    spawn_conversation_reconcile(*f);
  });
  core.events().add_reaction(core::EventBus::Stage::AfterQueue, [weak] {
    auto f = weak.lock();
    if (!f || f->stopping()) return;
    conversation_streams_prune(*f);
    auto now = workspaces_now(f->core);
    bool changed = false;
    {
      std::lock_guard lock(f->workspaces_mu);
      changed = f->last_workspaces && *f->last_workspaces != now;
      f->last_workspaces = std::move(now);
    }
    if (changed) request_conversation_reconcile(*f);
  });
  core.add_shutdown_step([weak](bool) {
    if (auto f = weak.lock()) f->shut_down();
  });
  return feature;
}

}  // namespace qv::conv
