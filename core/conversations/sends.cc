/*
 * Delivers a user's message to the provider and keeps it on disk until it is accepted.
 * check_conversation_send validates the input, saves a Pending file, starts a background send and
 * blocks until that send reports. send_thread alternates between posting and asking for the
 * receipt, and records its progress in the file before each step that a restart must know about.
 * Afterwards a file is in one of two groups: posted without a refusal, which resume_pending_sends
 * continues, or refused or not posted, which emit_pending_drafts gives back as a draft. The set
 * active_sends, guarded by sends_mu and keyed by file path, keeps two sends from working on one
 * file.
 */
#include "core/conversations/conversations.h"

#include <cerrno>
#include <fstream>
#include <future>
#include <iostream>

#include "contract/codec/codec.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conv.h"
#include "contract/error/source_error.h"
#include "core/conversations/selection.h"
#include "core/state_files/state_file.h"
#include "data/asset_validation.h"
#include "platform/digest/sha256.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::conv {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTextLimit = 20000;
constexpr std::size_t kAttachmentCount = 10;
// Both byte limits apply to decoded data: 20 * 1024 * 1024 for one attachment and 30 * 1024 * 1024
// for all together. Two of 16 MiB each pass the first limit and fail the second.
constexpr std::uint64_t kOneAttachment = 20971520;
constexpr std::uint64_t kAllAttachments = 31457280;

using Outcome = Result<void, CoreError>;
using ReplySlot = std::shared_ptr<std::promise<Outcome>>;

// What one background send owns. pending is its working copy, written back to path as the send
// moves on. feature is weak so that a waiting send does not keep the Conversations object alive,
// and reply is null for resumed sends, where nobody waits.
struct Job {
  Pending pending;
  fs::path path;
  std::weak_ptr<Conversations> feature;
  ReplySlot reply;
  bool look_up_first = false;
};

std::string path_text(const fs::path& p) { return text::to_valid_utf8(p.string()); }

fs::path pending_folder(const fs::path& data_dir) { return data_dir / "conversation-pending"; }

std::string trim_white(std::string_view s) { return std::string(text::trim_unicode_white_space(s)); }

Result<Pending, CoreError> read_pending_send(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Err(err_conv_send_pending_file_read(IoError::from_errno(errno)));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto p = codec::from_text<Pending>(bytes);
  if (!p) return Err(err_conv_send_pending_file_invalid());
  return std::move(*p);
}

Result<void, CoreError> save_pending(const fs::path& path, const Pending& p) {
  return core::write_file_atomic(path, codec::to_text(p, true));
}

// Ends a send in a fixed order: file, then active_sends, then the reply. The waiting caller wakes
// at set_value, so the key must be gone by then; otherwise an immediate retry with the same
// request id would be taken for one still running. With delete_file false the file stays for a
// later retry or draft.
void finish(Conversations& f, const fs::path& path, ReplySlot& reply, Outcome outcome, bool delete_file) {
  if (delete_file) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) std::cerr << "대화 전송 대기 파일을 지우지 못했습니다: " << ec.message() << '\n';
  }
  {
    std::lock_guard lock(f.sends_mu);
    f.active_sends.erase(path_text(path));
  }
  if (reply) {
    reply->set_value(std::move(outcome));
    reply.reset();
  }
}

// These codes end the send. Any other error is retried with growing pauses and no limit on the
// number of tries, until an answer comes or the feature stops.
bool ends_at_once(ErrorCode code) {
  return code == ErrorCode::InvalidRequest || code == ErrorCode::PermissionDenied || code == ErrorCode::Conflict ||
         code == ErrorCode::LoginRequired;
}

CoreError receipt_failure(const std::string& workspace, const std::optional<ConversationError>& e) {
  if (!e) return err_conv_send_provider_error_missing(workspace);
  // A blank provider message is replaced by a fixed sentence, so the error text has a cause to
  // show.
  const std::string cause = is_blank_text(e->message) ? "제공자가 추가 설명을 보내지 않았습니다" : e->message;
  switch (e->code) {
    case ConversationErrorCode::InvalidRequest: return err_conv_send_provider_invalid_request(workspace, cause);
    case ConversationErrorCode::LoginRequired: return err_conv_send_provider_login_required(workspace, cause);
    case ConversationErrorCode::Forbidden: return err_conv_send_provider_forbidden(workspace, cause);
    case ConversationErrorCode::NotFound: return err_conv_send_provider_not_found(workspace, cause);
    case ConversationErrorCode::Conflict: return err_conv_send_provider_conflict(workspace, cause);
    case ConversationErrorCode::AttachmentLimit: return err_conv_send_provider_attachment_limit(workspace, cause);
    case ConversationErrorCode::ModelUnavailable: return err_conv_send_provider_model_unavailable(workspace, cause);
    case ConversationErrorCode::Unavailable: return err_conv_send_provider_unavailable(workspace, cause);
    case ConversationErrorCode::Pending: return err_conv_send_provider_pending(workspace, cause);
  }
  // Reached when the code matches none of the listed cases.
  return err_conv_send_provider_error_missing(workspace);
}

// The share key of an app in a workspace: the app id, one NUL character, the workspace id.
std::string share_key_of(const std::string& app_id, const std::string& workspace_id) {
  std::string key = app_id;
  // The NUL keeps pairs apart that would otherwise join to the same text: "ab" with "c" and "a"
  // with "bc".
  key.push_back('\0');
  key += workspace_id;
  return key;
}

// Deletes the refused drafts of the same conversation after a message of it was accepted.
void remove_refused_drafts(const fs::path& folder, const Pending& accepted) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    auto p = read_pending_send(entry.path());
    // Files that cannot be read, and those without a refusal, are left alone; the latter may
    // belong to a send that is still open.
    if (!p || !p->failed_reason) continue;
    if (p->context.app != accepted.context.app || p->workspace != accepted.workspace ||
        p->connection != accepted.connection || p->thread != accepted.thread)
      continue;
    std::error_code rm;
    fs::remove(entry.path(), rm);
    if (rm) std::cerr << "실패한 대화 초안을 지우지 못했습니다: " << rm.message() << '\n';
  }
}

// Runs one send to its end. Each round takes a strong reference for the preparation, drops it for
// the provider call, and takes it again to handle the answer. Returning without finish destroys
// the promise unset, which the waiting caller sees as a lost reply.
void send_thread(Job job) {
  std::chrono::milliseconds pause(2000);
  bool lookup = job.look_up_first;
  const std::string workspace_name = job.pending.context.workspace.name;
  for (;;) {
    auto f = job.feature.lock();
    if (!f || f->stopping()) return;  // the waiting request sees its channel close
    const ContextEnv env = f->env();
    // A new send has no thread yet. It is resolved once and saved, so a later resume goes to the
    // same conversation even if the binding has changed meanwhile.
    if (!job.pending.thread) {
      auto found = [&]() -> Result<std::optional<ConversationThread>, CoreError> {
        QV_TRY_ASSIGN(ConversationContext c, restore_conversation_context(env, job.pending.context));
        QV_TRY(ensure_provider_login(c.connection));
        QV_TRY_ASSIGN(std::string ns, resolve_context_namespace(env, c));
        return resolve_saved_thread(env, c, ns);
      }();
      if (!found) return finish(*f, job.path, job.reply, Err(std::move(found.error())), false);
      if (!*found) return finish(*f, job.path, job.reply, Err(err_conv_send_thread_not_found(workspace_name)), false);
      job.pending.thread = (*found)->id;
      if (auto w = save_pending(job.path, job.pending); !w) return finish(*f, job.path, job.reply, Err(std::move(w.error())), false);
    }
    auto transport = restore_conversation_transport(f->core, f->parts, job.pending.connection, job.pending.base_path);
    if (!transport) return finish(*f, job.path, job.reply, Err(std::move(transport.error())), false);
    const ConversationTransport t = with_transport_label(std::move(*transport), workspace_name);
    // Saved before the POST goes out. If the program ends during the call, the file says that the
    // message may have arrived, and the next attempt asks for the receipt before posting again.
    if (!lookup && !job.pending.post_started) {
      job.pending.post_started = true;
      if (auto w = save_pending(job.path, job.pending); !w) return finish(*f, job.path, job.reply, Err(std::move(w.error())), false);
    }
    // The provider call can take long; holding the strong reference through it would keep the
    // feature alive for that time.
    f.reset();

    Result<std::optional<MessageReceipt>, CoreError> answer = Err(CoreError{});
    if (lookup) {
      auto path = conversation_request_url(t, {"threads", *job.pending.thread, "messages", job.pending.request.request_id});
      answer = path ? provider_call<MessageReceipt>(t, "GET", *path) : decltype(answer)(Err(std::move(path.error())));
    } else {
      auto path = conversation_request_url(t, {"threads", *job.pending.thread, "messages"});
      answer = path ? provider_call<MessageReceipt>(t, "POST", *path, {}, record_value(job.pending.request))
                    : decltype(answer)(Err(std::move(path.error())));
    }

    enum class Next { Retry, Accepted, Failed, NotAccepted } next = Next::Retry;
    std::optional<ConversationError> refusal;
    if (!answer) {
      if (ends_at_once(answer.error().code)) {
        auto g = job.feature.lock();
        if (!g) return;
        return finish(*g, job.path, job.reply, Err(std::move(answer.error())), false);
      }
    } else if (!*answer) {
      // An empty answer to a lookup means the provider has no such message, so the send can end.
      // The same answer to a POST settles nothing and leads to a lookup.
      next = lookup ? Next::NotAccepted : Next::Retry;
    } else {
      switch ((*answer)->status) {
        case MessageReceiptStatus::Accepted: next = Next::Accepted; break;
        case MessageReceiptStatus::Failed:
          next = Next::Failed;
          refusal = (*answer)->error;
          break;
        case MessageReceiptStatus::Pending: next = Next::Retry; break;
      }
    }
    if (next == Next::Retry) {
      auto g = job.feature.lock();
      if (!g) return;
      // The pause is scaled by timing.second: a count of 1000 leaves 2000 ms as it is, a count of
      // 10 makes it 20 ms. A false result from sleep_for ends the send without a reply.
      if (!g->sleep_for(pause * g->timing.second.count() / 1000)) return;
      // Pauses run 2000, 4000, 8000, 16000 and then stay at 30000 ms, before scaling.
      pause = std::min(pause * 2, std::chrono::milliseconds(30000));
      // After an unclear POST the receipt is asked for, and after an unclear lookup the same
      // request is posted again under its old request_id.
      lookup = !lookup;
      continue;
    }
    auto g = job.feature.lock();
    if (!g) return;
    if (next == Next::NotAccepted) {
      // Clearing the flag turns the file back into a draft: resume_pending_sends skips it, and a
      // retry with the same id posts straight away.
      job.pending.post_started = false;
      auto w = save_pending(job.path, job.pending);
      return finish(*g, job.path, job.reply,
                    w ? Outcome(Err(err_conv_send_receipt_not_accepted(workspace_name))) : Outcome(Err(std::move(w.error()))),
                    false);
    }
    if (next == Next::Failed) {
      CoreError e = receipt_failure(workspace_name, refusal);
      // The stored reason marks the file as refused, which stops automatic resuming and lets
      // emit_pending_drafts show it as failed.
      job.pending.failed_reason = e.message;
      auto w = save_pending(job.path, job.pending);
      return finish(*g, job.path, job.reply, w ? Outcome(Err(std::move(e))) : Outcome(Err(std::move(w.error()))), false);
    }
    // What the message carried of the shared windows is what the agent has seen now.
    if (auto share = g->share()) {
      const std::string key = share_key_of(job.pending.context.app, job.pending.workspace);
      if (job.pending.sent_views) share->commit_text(key, *job.pending.sent_views);
      share->commit_images(key, job.pending.sent_visuals);
    }
    if (auto dir = g->data_dir()) remove_refused_drafts(pending_folder(*dir), job.pending);
    return finish(*g, job.path, job.reply, Ok(), true);
  }
}

// Expects the path's key to be in active_sends already. If spawn declines, send_thread never runs
// and so cannot release the key, which is why it happens here.
void spawn_send(Conversations& f, const fs::path& path, Pending pending, ReplySlot reply, bool look_up_first) {
  Job job{std::move(pending), path, f.weak_from_this(), reply, look_up_first};
  if (!f.spawn([job = std::move(job)]() mutable { send_thread(std::move(job)); })) {
    std::lock_guard lock(f.sends_mu);
    f.active_sends.erase(path_text(path));
  }
}

// Order counts: the same files in a different sequence are different content.
bool same_uploads(const std::vector<ConversationUpload>& a, const std::vector<ConversationUpload>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].mime != b[i].mime || a[i].data_base64 != b[i].data_base64) return false;
  return true;
}

}  // namespace

// Hashing gives a file name of fixed length that is free of whatever characters the ids contain.
// The same workspace and request id lead to the same file, which is how a retry finds its earlier
// attempt.
fs::path pending_file_path(const fs::path& data_dir, std::string_view workspace, std::string_view request_id) {
  std::string key(workspace);
  key += '\0';
  key += request_id;
  return pending_folder(data_dir) / (digest::sha256_hex(key) + ".json");
}

Result<void, CoreError> check_conversation_send(Conversations& f, const ConversationContext& c,
                                                const std::string& request_id, const std::string& text,
                                                const std::vector<ConversationUpload>& attachments) {
  QV_TRY(conv_send_request_error(request_id, text, attachments.size()));
  const std::string trimmed = trim_white(text);
  // Counts the text before trimming, so 20000 letters plus a trailing newline are refused although
  // the trimmed text would fit.
  if (text::count_chars(text) > kTextLimit) return Err(err_conv_send_message_too_long());
  if (attachments.size() > kAttachmentCount) return Err(err_conv_send_attachment_count_exceeded());
  std::uint64_t total = 0;
  for (const auto& a : attachments) {
    QV_TRY(conv_send_attachment_name_error(a.name));
    auto bytes = data::decode_base64_strict(a.data_base64);
    if (!bytes) return Err(err_conv_send_attachment_encoding_invalid());
    if (bytes->size() > kOneAttachment) return Err(err_conv_send_attachment_too_large(format_byte_size(kOneAttachment)));
    total += bytes->size();
    if (total > kAllAttachments) return Err(err_conv_send_attachments_too_large(format_byte_size(kAllAttachments)));
  }
  Pending p;
  p.context = snapshot_conversation_context(c);
  // The windows shared with the agent: the pictures it has not seen yet, then their text.
  const std::string share_key = share_key_of(p.context.app, c.workspace.id);
  const std::shared_ptr<ConversationShare> share = f.share();
  ConversationShare::Images images;
  std::optional<ConversationShare::Text> shared;
  if (share) {
    // The user's attachment count and byte total are passed in, so the capture can take account of
    // what the message already carries.
    images = share->capture(c.workspace.id, share_key, attachments.size(), total);
    shared = share->context(c.workspace.id, share_key);
  }
  QV_TRY_ASSIGN(auto instructions, attached_instructions_text(f.env(), c));

  p.connection = c.connection.connection.name;
  p.base_path = c.connection.base_path;
  p.workspace = c.workspace.id;
  // The user's own text and uploads are stored apart from the request. A retry is compared with
  // these, since the request also holds trimmed text and shared pictures that may differ from one
  // attempt to the next.
  p.user_text = text;
  p.user_uploads = attachments;
  p.request.request_id = request_id;
  p.request.text = trimmed;
  p.request.attachments = attachments;
  for (auto& upload : images.uploads) p.request.attachments.push_back(std::move(upload));
  const bool with_instructions = instructions && !instructions->empty();
  if (with_instructions && shared) p.request.context = *instructions + "\n\n" + shared->text;
  else if (with_instructions) p.request.context = *instructions;
  else if (shared) p.request.context = shared->text;
  // What the message shows of the shared windows is only noted here. send_thread commits it once
  // the message is accepted, so a refused message does not mark anything as seen.
  if (shared) p.sent_views = std::move(shared->views);
  p.sent_visuals = std::move(images.visuals);

  auto dir = f.data_dir();
  if (!dir) return Err(err_conv_send_pending_directory_write(IoError::from_errno(ENOENT)));
  std::error_code ec;
  fs::create_directories(pending_folder(*dir), ec);
  if (ec) return Err(err_conv_send_pending_directory_write(IoError::from_errno(ec.value())));
  const fs::path path = pending_file_path(*dir, c.workspace.id, request_id);
  const std::string key = path_text(path);
  {
    // The lock spans the check, the file access and the insert. Without that, two calls with the
    // same request id could both find no active send and both start one.
    std::lock_guard lock(f.sends_mu);
    PendingSend pending = PendingSend::None;
    std::optional<Pending> stored;
    std::error_code exists_ec;
    if (f.active_sends.count(key)) {
      pending = PendingSend::Running;
    } else if (fs::exists(path, exists_ec)) {
      QV_TRY_ASSIGN(stored, read_pending_send(path));
      if (stored->user_text != p.user_text || !same_uploads(stored->user_uploads, p.user_uploads))
        pending = PendingSend::StoredOtherContent;
      else
        pending = stored->failed_reason ? PendingSend::StoredFailed : PendingSend::StoredResumable;
    }
    QV_TRY(conv_send_pending_error(pending));
    // A stored attempt replaces the one just built, keeping its thread, its post_started flag and
    // the request as first composed.
    if (stored) p = std::move(*stored);
    else QV_TRY(save_pending(path, p));
    f.active_sends.insert(key);
  }
  auto reply = std::make_shared<std::promise<Outcome>>();
  auto answer = reply->get_future();
  // Read before p is moved into the call below, as the order in which arguments are evaluated is
  // not fixed.
  const bool look_up_first = p.post_started;
  spawn_send(f, path, std::move(p), reply, look_up_first);
  // The background send must hold the last reference to the promise. With this one still alive, a
  // send that ends without an answer would leave get() waiting forever; now it throws
  // future_error.
  reply.reset();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Err(err_conv_send_reply_lost(c.workspace.name));
  }
}

void resume_pending_sends(Conversations& f) {
  auto dir = f.data_dir();
  if (!dir) return;
  std::error_code ec;
  fs::directory_iterator it(pending_folder(*dir), ec);
  if (ec) return;
  for (const auto& entry : it) {
    if (entry.path().extension() != ".json") continue;
    auto p = read_pending_send(entry.path());
    if (!p) {
      std::cerr << "대화 전송 대기 파일을 읽지 못했습니다.\n";
      continue;
    }
    // Drafts that were not posted or were refused wait for the user and are not sent on their own.
    if (!p->post_started || p->failed_reason) continue;
    if (!restore_conversation_transport(f.core, f.parts, p->connection, p->base_path)) continue;
    {
      std::lock_guard lock(f.sends_mu);
      // A failed insert means a send for this file is already running.
      if (!f.active_sends.insert(path_text(entry.path())).second) continue;
    }
    // Starts with a lookup because the earlier POST may have reached the provider.
    spawn_send(f, entry.path(), std::move(*p), nullptr, true);
  }
}

void emit_pending_drafts(Conversations& f, const ConversationContext& c, const std::string& window_id) {
  auto dir = f.data_dir();
  if (!dir) return;
  std::error_code ec;
  fs::directory_iterator it(pending_folder(*dir), ec);
  if (ec) return;
  for (const auto& entry : it) {
    auto p = read_pending_send(entry.path());
    if (!p) continue;
    // The exact opposite of the test in resume_pending_sends, so a file that is resumed there is
    // not offered as a draft here.
    if (!(p->failed_reason || !p->post_started)) continue;
    if (p->context.app != c.storage.app_id || p->workspace != c.workspace.id) continue;
    f.core.events().raise_core_event(page_events::ConversationDraft{
        window_id, p->request.request_id, p->user_text, p->user_uploads, p->failed_reason.has_value()});
  }
}

}  // namespace qv::conv
