#pragma once
// The folder dialogs the page draws for a shell without dialogs of its own (a browser's page): a pick
// raises "files.folder_dialog" and waits here until the page answers with a folder, or cancels, or the
// core shuts down (answered as cancelled). Only an open question can be listed under or answered.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv::core {

class EventBus;

class FolderDialogs {
 public:
  // Asks the page and waits for its answer: the chosen folder, or none when cancelled.
  std::optional<std::filesystem::path> ask(EventBus& events, const std::string& window_id, const std::string& permission);
  // Whether the question is still open.
  bool open(const std::string& request_id) const;
  // Ends the window's question with the page's answer; false when the window has no such open question
  // (answered, cancelled, shut down, another window's).
  bool answer(const std::string& request_id, const std::string& window_id, std::optional<std::filesystem::path> folder);
  // Ends every open question as cancelled; later questions are cancelled at once.
  void close_all();

 private:
  struct Question {
    std::string window_id;
    std::optional<std::optional<std::filesystem::path>> answer;
  };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Question>> open_;
  bool closed_ = false;
};

}  // namespace qv::core
