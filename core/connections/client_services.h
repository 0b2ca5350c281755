#pragma once
// The share contexts a window's client code prepares and commits: one entry per (window, channel), a
// repeated request id answered from the entry until it is committed, a new request id replacing it,
// entries of closed windows dropped after the next publication.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core {
class Core;
}

namespace qv::connections {

struct ContextImage {
  std::string name;
  std::string mime;
  std::string bytes;
};

// Where the shared windows' pictures and text come from, and where their baselines are recorded once a
// context was sent. The default has neither pictures nor text.
class ShareContextSource {
 public:
  virtual ~ShareContextSource() = default;
  struct Captures {
    std::vector<ContextImage> images;
    json::Value baseline;
  };
  struct Text {
    std::string text;
    json::Value baseline;
  };
  virtual Captures capture_views(const std::string& workspace, const std::string& source_key, std::uint64_t count,
                                 std::uint64_t bytes) {
    return {};
  }
  virtual std::optional<Text> build_context(const std::string& workspace, const std::string& source_key) {
    return std::nullopt;
  }
  virtual void commit_text_baseline(const std::string& source_key, const json::Value& baseline) {}
  virtual void commit_image_baseline(const std::string& source_key, const json::Value& baseline) {}
};

struct PreparedContext {
  std::optional<std::string> text;
  std::vector<ContextImage> images;
  std::string ticket;
};

class PreparedContexts {
 public:
  explicit PreparedContexts(std::shared_ptr<ShareContextSource> source);
  Result<PreparedContext, CoreError> prepare(core::Core& core, const std::string& window_id,
                                             const std::string& request_id, const std::string& channel,
                                             std::uint64_t count, std::uint64_t bytes);
  Result<void, CoreError> commit(core::Core& core, const std::string& window_id, const std::string& ticket);
  // Drops the entries of windows that are no longer open.
  void purge_closed_windows(core::Core& core);
  void clear();
  std::size_t size() const;

 private:
  struct Entry {
    std::string request_id;
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::string source_key;
    bool committed = false;
    bool with_text = false;
    std::optional<std::string> text;
    std::vector<ContextImage> images;
    json::Value text_baseline;
    json::Value image_baseline;
    std::string ticket;
  };
  std::shared_ptr<ShareContextSource> source_;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Entry> entries_;
};

// The workspace of the window's desktop, when its app declares the capability.
enum class ClientCapabilityNeed : std::uint8_t { Instructions, ContextCapture };
Result<std::string, CoreError> resolve_client_capability_window(core::Core& core, const std::string& window_id,
                                                                ClientCapabilityNeed need);

}  // namespace qv::connections
