/*
 * Turns an asynchronous question to the page into a blocking call. ask() files the question under
 * a fresh id, raises the event and sleeps on cv_; answer() or close_all(), called from another
 * thread or from inside the raise, wakes it. The asker alone removes its entry from open_.
 */
#include "core/state/folder_dialogs.h"

#include "core/state/event_bus.h"
#include "platform/text/uuid.h"

namespace qv::core {

std::optional<std::filesystem::path> FolderDialogs::ask(EventBus& events, const std::string& window_id,
                                                        const std::string& permission) {
  const std::string request_id = text::uuid_v4();
  auto question = std::make_shared<Question>();
  question->window_id = window_id;
  {
    std::lock_guard lock(mu_);
    if (closed_) return std::nullopt;
    // Filed before the event is raised, so that an answer given during the raise finds it; the
    // wait then ends at once.
    open_[request_id] = question;
  }
  events.raise_core_event(page_events::FolderDialog{request_id, window_id, permission});
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return question->answer.has_value() || closed_; });
  open_.erase(request_id);
  // No answer at all (closed) and an answer holding no folder (cancelled) both come out as none.
  return question->answer.value_or(std::nullopt);
}

bool FolderDialogs::open(const std::string& request_id) const {
  std::lock_guard lock(mu_);
  auto it = open_.find(request_id);
  return it != open_.end() && !it->second->answer;
}

bool FolderDialogs::answer(const std::string& request_id, const std::string& window_id,
                           std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mu_);
  auto it = open_.find(request_id);
  if (it == open_.end() || it->second->answer || it->second->window_id != window_id || closed_) return false;
  it->second->answer = std::move(folder);
  cv_.notify_all();
  return true;
}

void FolderDialogs::close_all() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

}  // namespace qv::core
