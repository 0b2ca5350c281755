#pragma once
// The conversations feature attached to the core: the "conversation.*" requests of app windows, the
// event streams of their threads, the pending sends, and the reconcile thread that keeps the threads
// of every app in line with its agent settings. Background threads hold only a weak handle to the
// feature; the core's shutdown stops them (exchanges in flight end, waits wake) and joins them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "contract/page_events/page_events.h"
#include "core/conversations/context.h"
#include "core/files/file_ops.h"
#include "core/registry/http_stream.h"
#include "core/state/core.h"

namespace qv::conv {

// One thread's event stream, shared by the windows that show it.
struct StreamEntry {
  ConversationTransport transport;
  std::string thread_id;
  std::string cursor;
  std::set<std::string> windows;
  std::set<std::string> seen_items;
  bool running = false;
  std::uint64_t serial = 0;  // the thread that serves this entry
};

using ApplyStatus = page_events::ApplyStatus;
using page_events::apply_status_name;

// What tests change: the back-off of streams and sends, in milliseconds per "second".
struct Timing {
  std::chrono::milliseconds second{1000};
};

// What a message carries of the windows shared with the agent, and where the baselines of what it
// carried are recorded once the provider accepted it. `share_key` is the app id, one NUL character and
// the workspace id. Without one a message carries nothing of shared windows.
class ConversationShare {
 public:
  virtual ~ConversationShare() = default;
  struct Images {
    std::vector<ConversationUpload> uploads;
    std::vector<std::pair<std::string, std::string>> visuals;  // what the baseline records per picture
  };
  struct Text {
    std::string text;
    std::map<std::string, SentView> views;
  };
  // The pictures the agent has not seen, within the limits left by `attachments` and `bytes`.
  virtual Images capture(const std::string& workspace_id, const std::string& share_key, std::size_t attachments,
                         std::uint64_t bytes) = 0;
  virtual std::optional<Text> context(const std::string& workspace_id, const std::string& share_key) = 0;
  virtual void commit_text(const std::string& share_key, const std::map<std::string, SentView>& views) = 0;
  virtual void commit_images(const std::string& share_key,
                             const std::vector<std::pair<std::string, std::string>>& visuals) = 0;
};

class Conversations : public std::enable_shared_from_this<Conversations> {
 public:
  Conversations(core::Core& core, TransportParts parts, std::shared_ptr<files::Desktop> desktop);
  ~Conversations();

  core::Core& core;
  TransportParts parts;
  std::shared_ptr<files::Desktop> desktop;  // opens and reveals saved attachments
  ContextEnv env() const { return ContextEnv{core, parts}; }

  // Streams: key -> entry, under `streams_mu`.
  std::mutex streams_mu;
  std::map<std::string, StreamEntry> streams;
  std::uint64_t next_serial = 0;
  // Every event stream of a thread opens with it; the shutdown cancels it, ending the streams that
  // wait for their head as well as those being read.
  std::shared_ptr<core::StreamCancel> stream_cancel = std::make_shared<core::StreamCancel>();

  // Pending sends: paths served by a send thread.
  std::mutex sends_mu;
  std::set<std::string> active_sends;

  // The apply state.
  std::mutex apply_mu;
  std::map<std::string, ApplyStatus> statuses;
  bool apply_running = false;
  bool apply_wanted = false;
  // The generations the apply condition compares.
  std::atomic<std::uint64_t> registry_generation{0};
  std::atomic<std::uint64_t> connections_generation{0};
  std::atomic<std::uint64_t> layout_generation{0};
  std::mutex workspaces_mu;
  std::optional<std::vector<layout::Workspace>> last_workspaces;

  Timing timing;

  // The shared windows' part of messages; none until sharing is attached.
  std::shared_ptr<ConversationShare> share() const {
    std::lock_guard lock(share_mu_);
    return share_;
  }
  void set_share(std::shared_ptr<ConversationShare> share) {
    std::lock_guard lock(share_mu_);
    share_ = std::move(share);
  }

  // Runs `fn` on a thread the shutdown joins; false when the feature is stopping.
  bool spawn(std::function<void()> fn);
  // Sleeps `d` unless the feature stops first; false when it stopped.
  bool sleep_for(std::chrono::milliseconds d);
  bool stopping() const { return stopping_.load(); }
  void shut_down();

  std::optional<std::filesystem::path> data_dir() const { return core.data_dir(); }

 private:
  mutable std::mutex share_mu_;
  std::shared_ptr<ConversationShare> share_;
  std::atomic<bool> stopping_{false};
  std::mutex threads_mu_;
  std::condition_variable wake_;
  std::list<std::thread> threads_;
  std::list<std::list<std::thread>::iterator> done_;
};

// --- event streams ---
std::string stream_key(const std::string& connection, const std::string& ns, const std::string& workspace,
                       const std::string& thread);
std::string scope_key(const std::string& connection, const std::string& ns, const std::string& workspace);
void conversation_stream_start(Conversations& f, const std::string& key, const std::string& window_id,
                               const ConversationTransport& t, const std::string& thread_id, const std::string& cursor);
void conversation_stream_detach(Conversations& f, const std::string& scope, const std::string& window_id);
void conversation_streams_prune(Conversations& f);
void conversation_streams_resume_connection(Conversations& f, const std::string& connection);
// The filter of one event under the table lock: none when it is not forwarded.
std::optional<ConversationEvent> conversation_filter_stream_item(StreamEntry& entry, ConversationEvent event);

// The wait before a stream's next attempt: 2 s after an attempt that got through (a 2xx answer),
// else twice the previous wait, at most 30 s. A new stream starts from 2 s, so one that never gets
// through waits 4, 8, 16, 30, 30, ... seconds.
inline constexpr std::chrono::milliseconds kFirstStreamDelay{2000};
std::chrono::milliseconds next_stream_delay(std::chrono::milliseconds previous, bool connected);

// --- sends ---
Result<void, CoreError> check_conversation_send(Conversations& f, const ConversationContext& c,
                                                const std::string& request_id, const std::string& text,
                                                const std::vector<ConversationUpload>& attachments);
void resume_pending_sends(Conversations& f);
void emit_pending_drafts(Conversations& f, const ConversationContext& c, const std::string& window_id);
std::filesystem::path pending_file_path(const std::filesystem::path& data_dir, std::string_view workspace,
                                        std::string_view request_id);

// --- reconcile ---
void spawn_conversation_reconcile(Conversations& f);
void request_conversation_reconcile(Conversations& f);
void reconcile_conversations_for_storage(Conversations& f, std::string_view app_id,
                                         const std::optional<std::string>& entry);
// The status of the last reconcile of the window's app, and a reconcile started again.
Result<core::CoreResponse, CoreError> conversation_apply_status(Conversations& f,
                                                                const core_request::ConversationApplyStatus& q);
Result<core::CoreResponse, CoreError> conversation_apply_retry(Conversations& f,
                                                               const core_request::ConversationApplyRetry& q);
Result<void, CoreError> reconcile_attached_threads(Conversations& f, const def::AppDefinition& definition,
                                                   const std::vector<layout::Workspace>& workspaces,
                                                   std::uint64_t generation, Applied& applied);
Result<Applied, CoreError> load_applied(const std::filesystem::path& data_dir);
Result<void, CoreError> store_applied(const std::filesystem::path& data_dir, const Applied& applied);
// The fingerprint of a thread's applied settings: SHA-256 of the compact document.
std::string settings_fingerprint(const std::map<std::string, json::Value>& values, const Revisions& revisions,
                                 const std::string& workspace_name);

// --- requests ---
Result<core::CoreResponse, CoreError> handle_conversation_request(Conversations& f, core::CoreRequest request);

// Attaches the feature as the core's "conversations" handler, with its reactions and hooks. The
// logins default to the stored ones.
std::shared_ptr<Conversations> attach_conversations(core::Core& core,
                                                    std::shared_ptr<runtime::LoginsStore> logins = nullptr,
                                                    std::shared_ptr<files::Desktop> desktop = nullptr);

}  // namespace qv::conv
