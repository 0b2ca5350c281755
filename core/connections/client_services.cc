/*
 * Finds the workspace behind a window whose app declares a capability, and keeps the contexts a
 * window prepares until they are committed. prepare captures pictures and text from the source and
 * hands them out with a ticket; commit takes that ticket, records the baselines in the source and
 * lets the contents go. The entries are shared state under one mutex, and purge_closed_windows
 * removes those whose window is gone.
 */
#include "core/connections/client_services.h"

#include <algorithm>
#include <set>

#include "contract/error/catalogue_gen.h"
#include "core/state/core.h"
#include "platform/text/uuid.h"
#include "core/state/state_commands.h"

namespace qv::connections {

// The window and capability errors depend on the need, while a missing app version or desktop
// gives the same error for both.
Result<std::string, CoreError> resolve_client_capability_window(core::Core& core, const std::string& window_id,
                                                                ClientCapabilityNeed need) {
  const bool instructions = need == ClientCapabilityNeed::Instructions;
  return core.store().read([&](const core::CoreState& s) -> Result<std::string, CoreError> {
    const auto* window = static_cast<decltype(&s.shared.windows.front())>(nullptr);
    for (const auto& w : s.shared.windows)
      if (w.id == window_id) window = &w;
    if (window == nullptr)
      return Err(instructions ? err_app_instructions_window_not_found() : err_share_context_window_not_found());
    const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
    if (version == nullptr) return Err(err_share_client_app_not_found());
    const auto wanted = instructions ? def::ClientCapability::Instructions : def::ClientCapability::ContextCapture;
    const auto& client = version->definition.client;
    if (!client || !client->capabilities ||
        std::find(client->capabilities->begin(), client->capabilities->end(), wanted) == client->capabilities->end())
      return Err(instructions ? err_app_instructions_capability_undeclared() : err_share_context_capability_undeclared());
    for (const auto& d : s.shared.desktops)
      if (d.id == window->desktop_id) return d.workspace_id;
    return Err(err_share_client_desktop_not_found());
  });
}

// A null source becomes the default one, so the methods can call source_ without a check.
PreparedContexts::PreparedContexts(std::shared_ptr<ShareContextSource> source)
    : source_(source ? std::move(source) : std::make_shared<ShareContextSource>()) {}

Result<PreparedContext, CoreError> PreparedContexts::prepare(core::Core& core, const std::string& window_id,
                                                             const std::string& request_id, const std::string& channel,
                                                             std::uint64_t count, std::uint64_t bytes) {
  QV_TRY_ASSIGN(std::string workspace,
                resolve_client_capability_window(core, window_id, ClientCapabilityNeed::ContextCapture));
  if (request_id.empty() || channel.empty()) return Err(err_share_context_id_empty());
  std::lock_guard lock(mu_);
  const auto key = std::make_pair(window_id, channel);
  if (auto it = entries_.find(key); it != entries_.end() && it->second.request_id == request_id) {
    const Entry& e = it->second;
    // commit has emptied the entry, so a repeat after it gets the ticket alone.
    if (e.committed) return PreparedContext{std::nullopt, {}, e.ticket};
    // Asking again with the same id, count 3 and bytes 1000 gives the same ticket without a new
    // capture; the same id with count 4 is refused.
    if (e.count == count && e.bytes == bytes) return PreparedContext{e.text, e.images, e.ticket};
    return Err(err_share_context_request_changed());
  }
  // The old ticket goes with the entry, so committing it fails from here on. emplace below would
  // not overwrite an existing key.
  entries_.erase(key);
  Entry e;
  e.request_id = request_id;
  e.count = count;
  e.bytes = bytes;
  e.source_key = "client:" + window_id + ":" + channel;
  auto captures = source_->capture_views(workspace, e.source_key, count, bytes);
  e.images = std::move(captures.images);
  e.image_baseline = std::move(captures.baseline);
  if (auto text = source_->build_context(workspace, e.source_key)) {
    e.with_text = true;
    e.text = std::move(text->text);
    e.text_baseline = std::move(text->baseline);
  }
  e.ticket = text::uuid_v4();
  // Has to be copied before the entry is moved into the map.
  PreparedContext out{e.text, e.images, e.ticket};
  entries_.emplace(key, std::move(e));
  return out;
}

Result<void, CoreError> PreparedContexts::commit(core::Core& core, const std::string& window_id, const std::string& ticket) {
  QV_TRY(resolve_client_capability_window(core, window_id, ClientCapabilityNeed::ContextCapture));
  std::lock_guard lock(mu_);
  for (auto& [key, e] : entries_) {
    if (key.first != window_id || e.ticket != ticket) continue;
    // A second commit of the same ticket succeeds without recording the baselines again.
    if (!e.committed) {
      e.committed = true;
      if (e.with_text) source_->commit_text_baseline(e.source_key, e.text_baseline);
      source_->commit_image_baseline(e.source_key, e.image_baseline);
    }
    // The entry itself stays, with its request id and ticket, so that repeats are still answered.
    e.text.reset();
    e.images.clear();
    e.text_baseline = json::Value();
    e.image_baseline = json::Value();
    return Ok();
  }
  return Err(err_share_context_ticket_not_found());
}

void PreparedContexts::purge_closed_windows(core::Core& core) {
  const auto open = core.store().read([](const core::CoreState& s) {
    std::set<std::string> ids;
    for (const auto& w : s.shared.windows) ids.insert(w.id);
    return ids;
  });
  // As in prepare and commit, the store read is over before mu_ is taken.
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const auto& kv) { return !open.contains(kv.first.first); });
}

// Tickets handed out earlier are refused by commit after this.
void PreparedContexts::clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

std::size_t PreparedContexts::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace qv::connections
