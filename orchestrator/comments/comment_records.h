#pragma once
// The records of app comments as the local server reads and writes them: where a comment points (the
// anchor), where its app came from (the origin), one comment (summary), a comment with its replies
// (thread), the per-app counters, one page of a listing, and the bodies of the comment routes. Each
// has its one codec description; a thread is written as the summary's members followed by `replies`.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/core_request/request_records.h"
#include "contract/declarations/store.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/storage/comment_support.h"
#include "platform/json/value.h"

namespace qv::storage {
const codec::TypeDesc& qv_describe(const AppCommentCaptureSurface*);
const codec::TypeDesc& qv_describe(const AppCommentRect*);
const codec::TypeDesc& qv_describe(const AppCommentImageMeta*);
const codec::TypeDesc& qv_describe(const AppCommentImage*);
}  // namespace qv::storage

namespace qv::comments {

using orch::AppCommentAuthor;
using orch::AppCommentReply;
using storage::AppCommentCaptureSurface;
using storage::AppCommentImage;
using storage::AppCommentImageMeta;
using storage::AppCommentRect;
// A reply's body: its id, chosen by the caller, and its text.
using AppCommentReplyRequest = core_request::AppCommentReplyRequest;

enum class AppCommentAnchorKind : std::uint8_t { Block, Row, Control, Text, Point };

struct AppCommentPoint {
  double x = 0;
  double y = 0;
  bool operator==(const AppCommentPoint&) const = default;
};

// The selected text with up to 32 characters before and after it.
struct AppCommentQuote {
  std::string exact;
  std::string prefix;
  std::string suffix;
  bool operator==(const AppCommentQuote&) const = default;
};

struct AppCommentElement {
  std::optional<std::string> role;
  std::string tag;
  std::optional<std::string> description;
  bool operator==(const AppCommentElement&) const = default;
};

// Where a comment points. Absent members are never written; the server checks only the version.
struct AppCommentAnchor {
  std::uint32_t schema_version = 0;
  AppCommentAnchorKind kind = AppCommentAnchorKind::Block;
  std::optional<std::string> pointer;
  std::optional<std::string> normalized_type;
  std::optional<std::string> own_fingerprint;
  std::optional<std::vector<std::string>> parent_child_types;
  std::optional<std::vector<json::Value>> repeat_chain;
  std::optional<json::Value> row_identity;
  std::optional<AppCommentQuote> quote;
  std::optional<AppCommentElement> element;
  std::optional<AppCommentPoint> element_rel;
  std::optional<AppCommentPoint> frame_rel;
  std::optional<double> frame_css_width;
  std::optional<double> frame_css_height;
  std::optional<double> body_css_width;
  std::optional<double> body_css_height;
  // Every member equal; numbers as numbers (a NaN equals nothing), JSON values by value.
  bool operator==(const AppCommentAnchor&) const = default;
};

// Where the commented app came from, tagged by "kind".
struct AppCommentOriginBuiltin {
  bool operator==(const AppCommentOriginBuiltin&) const = default;
};
struct AppCommentOriginPersonal {
  bool operator==(const AppCommentOriginPersonal&) const = default;
};
struct AppCommentOriginStore {
  decl::StoreOrigin origin;
  bool operator==(const AppCommentOriginStore&) const = default;
};
struct AppCommentOrigin : std::variant<AppCommentOriginBuiltin, AppCommentOriginPersonal, AppCommentOriginStore> {
  using variant::variant;
  bool operator==(const AppCommentOrigin&) const = default;
};

// One comment; the picture's bytes never travel in it.
struct AppCommentSummary {
  std::string id;
  std::string app_id;
  std::uint64_t number = 0;
  std::uint32_t created_app_version = 0;
  std::string created_definition_digest;
  std::string created_shell_version;
  AppCommentOrigin origin;
  std::string source_window_id;
  AppCommentAnchor anchor;
  std::string text;
  std::uint64_t reply_count = 0;
  std::optional<AppCommentReply> last_reply;
  std::optional<AppCommentImageMeta> image;
  bool resolved = false;
  std::optional<std::uint32_t> resolved_app_version;
  std::optional<std::string> sent_at;
  bool unread_reply = false;
  std::string created_at;
  std::string updated_at;
  std::uint64_t revision = 0;
  bool operator==(const AppCommentSummary&) const = default;
};

// A comment with every reply in the order they were added.
struct AppCommentThread {
  AppCommentSummary summary;
  std::vector<AppCommentReply> replies;
  bool operator==(const AppCommentThread&) const = default;
};

// The comment counters of one app of one account.
struct AppCommentAppMeta {
  std::string app_id;
  std::uint64_t revision = 0;
  std::uint64_t open_count = 0;
  std::uint64_t unsent_count = 0;
  std::uint64_t unread_reply_count = 0;
  bool operator==(const AppCommentAppMeta&) const = default;
};

// One page of an app's comments, oldest first; `next_cursor` only when more follow.
struct AppCommentListReply {
  std::vector<AppCommentSummary> items;
  std::optional<std::string> next_cursor;
  std::uint64_t app_revision = 0;
  bool operator==(const AppCommentListReply&) const = default;
};

// The bodies of the comment routes. Undeclared members are refused.
struct AppCommentCreateRequest {
  std::string id;
  AppCommentAnchor anchor;
  std::string text;
  AppCommentOrigin origin;
  std::uint32_t created_app_version = 0;
  std::string created_definition_digest;
  std::string created_shell_version;
  std::string source_window_id;
  std::optional<AppCommentImage> image;
  bool operator==(const AppCommentCreateRequest&) const = default;
};

struct AppCommentResolveRequest {
  bool resolved = false;
  std::optional<std::uint32_t> fixed_app_version;
  bool operator==(const AppCommentResolveRequest&) const = default;
};

struct AppCommentMarkSentRequest {
  std::vector<std::string> ids;
  bool operator==(const AppCommentMarkSentRequest&) const = default;
};

const codec::TypeDesc& qv_describe(const AppCommentAnchorKind*);
const codec::TypeDesc& qv_describe(const AppCommentPoint*);
const codec::TypeDesc& qv_describe(const AppCommentQuote*);
const codec::TypeDesc& qv_describe(const AppCommentElement*);
const codec::TypeDesc& qv_describe(const AppCommentAnchor*);
const codec::TypeDesc& qv_describe(const AppCommentOriginStore*);
const codec::TypeDesc& qv_describe(const AppCommentOrigin*);
const codec::TypeDesc& qv_describe(const AppCommentSummary*);
const codec::TypeDesc& qv_describe(const AppCommentAppMeta*);
const codec::TypeDesc& qv_describe(const AppCommentListReply*);
const codec::TypeDesc& qv_describe(const AppCommentCreateRequest*);
const codec::TypeDesc& qv_describe(const AppCommentResolveRequest*);
const codec::TypeDesc& qv_describe(const AppCommentMarkSentRequest*);

// The thread as one flat object: the summary's members, then "replies" (also when empty).
json::Value thread_to_value(const AppCommentThread& thread);

// The device event "app_comments.changed": the tag, then the five counters.
json::Value app_comments_changed_event(const AppCommentAppMeta& meta);

}  // namespace qv::comments
